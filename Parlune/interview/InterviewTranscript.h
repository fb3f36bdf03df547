#pragma once

#include "interview/InterviewTurn.h"

#include <QList>
#include <QString>

#include <optional>

// The turns of an interview built from two very different sources: the user's side arrives as
// one ever-growing live text, cut here into "Me" turns after what was already promoted; the
// interviewer's side arrives as finished utterances, merged while they follow one another
// quickly. Timers belong to the owner; this is plain state. Main thread only.
class InterviewTranscript
{
public:
    // An interviewer text joins the last interviewer turn when that began less than this ago.
    static constexpr qint64 interviewerMergeWindowMs = 4000;

    const QList<InterviewTurn> &turns() const { return m_turns; }
    QString lastPromotedMeText() const { return m_lastPromotedMeText; }

    void reset();

    // One value of the recogniser's whole live text. Returns true when it changed or opened the
    // live "Me" turn, i.e. when the owner restarts its idle timer.
    bool handleLiveMeText(const QString &liveText, const QDateTime &now);
    // Closes the live "Me" turn; `currentLiveText` is the recogniser's whole text at this moment.
    void finalizeLiveMeTurn(const QString &currentLiveText);
    // A trimmed interviewer transcript; phantom phrases and empty texts are dropped (false).
    bool addInterviewerText(const QString &text, const QString &currentLiveText, const QDateTime &now);

    // Phrases speech-to-text produces from silence or music.
    static bool isKnownHallucination(const QString &text);
    // "Me: …" and "Interviewer: …" joined by a blank line; "" without turns.
    QString fullTranscript() const;

private:
    QList<InterviewTurn> m_turns;
    std::optional<qsizetype> m_liveMeTurnIndex;
    QString m_lastPromotedMeText;
};
