/*
 * Collects the growing text of a streaming reply so that many show() calls before the event loop
 * turns end in one store update.
 */
#include "pill/LiveBubble.h"

#include "pill/ConversationStore.h"
#include "pill/DisplayCleanup.h"

#include <QTimer>

LiveBubble::LiveBubble(ConversationStore *store, QUuid conversationId, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_conversationId(conversationId)
{
}

void LiveBubble::show(QUuid messageId, QString raw)
{
    m_messageId = messageId;
    m_raw = std::move(raw);
    m_pending = true;
    if (m_queued)
        return;
    m_queued = true;
    QTimer::singleShot(0, this, &LiveBubble::flush);
}

void LiveBubble::drop()
{
    // The queued timer still fires; flush() then finds nothing pending and leaves the store alone.
    m_pending = false;
    m_raw.clear();
}

void LiveBubble::flush()
{
    m_queued = false;
    if (!m_pending || !m_store)
        return;
    m_pending = false;
    m_store->updateMessage(m_conversationId, m_messageId, DisplayCleanup::cleanedForDisplay(m_raw), true);
    m_raw.clear();
}
