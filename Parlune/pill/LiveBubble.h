#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

class ConversationStore;

// The open bubble of a streaming reply as the chat shows it. A reply can arrive in thousands of
// small pieces within one read; the bubble is redrawn once per turn of the event loop with the
// latest text, not once per piece.
class LiveBubble : public QObject
{
    Q_OBJECT

public:
    LiveBubble(ConversationStore *store, QUuid conversationId, QObject *parent = nullptr);

    // The raw text of the open bubble `messageId` so far; shown (cleaned) on the next turn.
    void show(QUuid messageId, QString raw);
    // Forgets what is not shown yet: the caller writes the bubble itself now.
    void drop();

private:
    void flush();

    QPointer<ConversationStore> m_store;
    QUuid m_conversationId;
    QUuid m_messageId;
    QString m_raw;
    bool m_pending = false;
    bool m_queued = false;
};
