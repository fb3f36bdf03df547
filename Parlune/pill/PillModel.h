#pragma once

#include "pill/VoiceUIState.h"

#include <QObject>
#include <QPointer>

class ConversationStore;
class OverlayWindowController;

// The pill's observable state and turn logic; submit() is the one entry for a message.
class PillModel : public QObject
{
    Q_OBJECT
    // The text in the pill's input field.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Whether push-to-talk is recording or transcribing; written by the dictation session only.
    Q_PROPERTY(int voiceStateKind READ voiceStateKind NOTIFY voiceStateChanged)

public:
    PillModel(OverlayWindowController *overlay, ConversationStore *store, QObject *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);

    VoiceUIState voiceState() const { return m_voiceState; }
    void setVoiceState(const VoiceUIState &state);
    int voiceStateKind() const { return static_cast<int>(m_voiceState.kind); }

    // Takes the query as the user's message; a blank query is ignored.
    Q_INVOKABLE void submit();

Q_SIGNALS:
    void queryChanged();
    void voiceStateChanged();
    void messageSubmitted(const QString &text);

private:
    QPointer<OverlayWindowController> m_overlay;
    QPointer<ConversationStore> m_store;
    QString m_query;
    VoiceUIState m_voiceState;
};
