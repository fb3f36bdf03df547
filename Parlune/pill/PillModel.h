#pragma once

#include "interview/InterviewSession.h"
#include "pill/VoiceUIState.h"

#include <QObject>
#include <QPointer>

class ConversationStore;
class InterviewSession;
class OverlayWindowController;

// The pill's observable state and turn logic; submit() is the one entry for a message.
class PillModel : public QObject
{
    Q_OBJECT
    // The text in the pill's input field.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Whether push-to-talk is recording or transcribing; written by the dictation session only.
    Q_PROPERTY(int voiceStateKind READ voiceStateKind NOTIFY voiceStateChanged)
    // How many times the pill has been shown; the view restarts its entrance on each change.
    Q_PROPERTY(int showCounter READ showCounter WRITE setShowCounter NOTIFY showCounterChanged)
    // The interview session the pill runs; the window re-reads the stealth setting as it starts and stops.
    Q_PROPERTY(InterviewSession *interview READ interview CONSTANT)

public:
    PillModel(OverlayWindowController *overlay, ConversationStore *store, QObject *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);

    VoiceUIState voiceState() const { return m_voiceState; }
    void setVoiceState(const VoiceUIState &state);
    int voiceStateKind() const { return static_cast<int>(m_voiceState.kind); }

    int showCounter() const { return m_showCounter; }
    void setShowCounter(int value);

    InterviewSession *interview() const { return m_interview; }

    // Takes the query as the user's message; a blank query is ignored.
    Q_INVOKABLE void submit();
    // Fresh suggestion chips, and their one-by-one reveal; the suggestion engine fills them in.
    Q_INVOKABLE void regenerateSuggestions();
    Q_INVOKABLE void startStagger();

Q_SIGNALS:
    void queryChanged();
    void voiceStateChanged();
    void messageSubmitted(const QString &text);
    void showCounterChanged();
    // The input field should take the keyboard focus.
    void requestFocus();
    // The view asks for the pill to go (Escape).
    void dismissRequest();

private:
    QPointer<OverlayWindowController> m_overlay;
    QPointer<ConversationStore> m_store;
    QString m_query;
    VoiceUIState m_voiceState;
    int m_showCounter = 0;
    InterviewSession *m_interview;
};
