/*
 * Builds one ordered list of turns from the user's growing live text and the interviewer's
 * finished utterances. At most one "Me" turn is open at a time, tracked by its index. Closing it
 * remembers the whole live text so far, and later live text is cut after that point. An accepted
 * interviewer text closes the open turn first, so the two sides alternate in the order they were
 * heard.
 */
#include "interview/InterviewTranscript.h"

#include "platform/Graphemes.h"

#include <QStringList>

QString toString(InterviewSpeakerRole role)
{
    return role == InterviewSpeakerRole::me ? QStringLiteral("Me") : QStringLiteral("Interviewer");
}

namespace {
struct Phantom {
    const char16_t *phrase;
    bool contained; // false: only the whole text
};

// Short phrases must match the whole text, because real answers contain them: "Thank you for
// coming" is kept, a bare "Thank you" is dropped.
const Phantom kPhantoms[] = {
    {u"thanks for watching", true},
    {u"thank you for watching", true},
    {u"subscribe to my channel", true},
    {u"please subscribe", true},
    {u"see you in the next video", true},
    {u"bon appétit", true},
    {u"bon appetit", true},
    {u"ご視聴ありがとうございました", true},
    {u"thank you", false},
    {u"thanks", false},
    {u"you", false},
    {u".", false},
    {u",", false},
    {u"🎵", false},
    {u"♪", false},
    {u"♫", false},
    {u"🎶", false},
};

// Drops `prefix` from the front of `text`, counted in user-perceived characters.
QString dropGraphemes(const QString &text, qsizetype count)
{
    return Graphemes::right(text, Graphemes::count(text) - count);
}
} // namespace

void InterviewTranscript::reset()
{
    m_turns.clear();
    m_liveMeTurnIndex.reset();
    // Left in place, this would cut the start of the next session's text if it began with the same
    // words.
    m_lastPromotedMeText.clear();
}

bool InterviewTranscript::handleLiveMeText(const QString &liveText, const QDateTime &now)
{
    const QString trimmed = liveText.trimmed();
    if (trimmed.isEmpty())
        return false;
    QString turnText = trimmed;
    if (!m_lastPromotedMeText.isEmpty()) {
        const qsizetype promoted = Graphemes::count(m_lastPromotedMeText);
        // startsWith() compares code units and could end inside a character: "cafe" is a prefix of
        // "cafe" plus a combining accent. Comparing whole characters rules that out.
        if (trimmed.startsWith(m_lastPromotedMeText)
            && Graphemes::left(trimmed, promoted) == m_lastPromotedMeText) {
            turnText = dropGraphemes(trimmed, promoted).trimmed();
        } else if (Graphemes::count(trimmed) < promoted / 2) {
            // A much shorter text is taken as a fresh start of the recogniser. With 40 characters
            // promoted, 19 clear the memory and 20 do not.
            m_lastPromotedMeText.clear();
        }
    }
    if (turnText.isEmpty())
        return false;
    if (!m_liveMeTurnIndex || *m_liveMeTurnIndex >= m_turns.size()) {
        m_turns.append({QUuid::createUuid(), InterviewSpeakerRole::me, turnText, now, true});
        m_liveMeTurnIndex = m_turns.size() - 1;
    } else if (m_turns[*m_liveMeTurnIndex].text != turnText) {
        m_turns[*m_liveMeTurnIndex].text = turnText;
    }
    return true;
}

void InterviewTranscript::finalizeLiveMeTurn(const QString &currentLiveText)
{
    if (m_liveMeTurnIndex && *m_liveMeTurnIndex < m_turns.size())
        m_turns[*m_liveMeTurnIndex].isLive = false;
    m_liveMeTurnIndex.reset();
    // Stored even when no turn was open, so that text already heard does not come back as a new
    // turn.
    m_lastPromotedMeText = currentLiveText.trimmed();
}

bool InterviewTranscript::addInterviewerText(const QString &text, const QString &currentLiveText, const QDateTime &now)
{
    // Tested before anything is closed, so a phantom phrase does not split the user's live turn.
    if (text.isEmpty() || isKnownHallucination(text))
        return false;
    finalizeLiveMeTurn(currentLiveText);
    if (!m_turns.isEmpty()) {
        InterviewTurn &last = m_turns.last();
        // The window runs from the start of the turn, not from the last merge. For a turn begun at
        // 0 s, a text at 3 s joins it and one at 5 s opens a new turn.
        if (last.role == InterviewSpeakerRole::interviewer && !last.isLive
            && last.startedAt.msecsTo(now) < interviewerMergeWindowMs) {
            last.text += u' ' + text;
            return true;
        }
    }
    m_turns.append({QUuid::createUuid(), InterviewSpeakerRole::interviewer, text, now, false});
    return true;
}

bool InterviewTranscript::isKnownHallucination(const QString &text)
{
    const QString lower = text.toLower();
    for (const Phantom &phantom : kPhantoms) {
        const QString phrase = QString::fromUtf16(phantom.phrase).toLower();
        if (phantom.contained ? lower.contains(phrase) : lower == phrase)
            return true;
    }
    return false;
}

QString InterviewTranscript::fullTranscript() const
{
    QStringList lines;
    for (const InterviewTurn &turn : m_turns) {
        if (!turn.text.isEmpty())
            lines.append(toString(turn.role) + QStringLiteral(": ") + turn.text);
    }
    return lines.join(QStringLiteral("\n\n"));
}
