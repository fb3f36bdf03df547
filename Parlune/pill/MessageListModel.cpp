/*
 * Mirrors the store's active conversation as list rows whose rich text is worked out ahead of
 * time. The store's signals drive it: a change in the shown conversation touches one row, changes
 * elsewhere are ignored, and a switch or reset rebuilds everything. m_conversationId says whose
 * rows m_rows holds, so reload() sets both together. An inserted or removed index that does not
 * fit the rows also leads to a rebuild.
 */
#include "pill/MessageListModel.h"

#include "pill/BubbleMarkup.h"
#include "pill/ConversationStore.h"
#include "pill/TaskMarker.h"

MessageListModel::MessageListModel(ConversationStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    // Without a store nothing is connected and the list stays empty.
    if (!store)
        return;
    connect(store, &ConversationStore::activeIdChanged, this, [this] {
        if (m_store->activeId() != m_conversationId)
            reload();
    });
    connect(store, &ConversationStore::conversationsReset, this, &MessageListModel::reload);
    connect(store, &ConversationStore::messageInserted, this, &MessageListModel::onInserted);
    connect(store, &ConversationStore::messageChanged, this, &MessageListModel::onChanged);
    connect(store, &ConversationStore::messageRemoved, this, &MessageListModel::onRemoved);
    reload();
}

// Parsing and conversion happen here, once per change of a message, so data() only hands out
// finished values.
MessageListModel::Row MessageListModel::rowFor(const ChatMessage &message)
{
    const TaskMarker::Parsed parsed = TaskMarker::parse(message.text);
    return {message, BubbleMarkup::toHtml(parsed.display),
            parsed.taskId ? parsed.taskId->toString(QUuid::WithoutBraces) : QString(),
            message.isStreaming && parsed.display.isEmpty()};
}

void MessageListModel::reload()
{
    beginResetModel();
    m_rows.clear();
    const std::optional<Conversation> active = m_store ? m_store->active() : std::nullopt;
    // With no active conversation the id is empty and equals no notification's id, so the three
    // handlers return before they use m_store.
    m_conversationId = active ? std::optional(active->id) : std::nullopt;
    if (active) {
        for (const ChatMessage &message : active->messages) {
            m_rows.append(rowFor(message));
            // Loaded messages count as entered, and the set is not cleared on a switch, so coming
            // back to a conversation replays nothing.
            m_entered.insert(message.id);
        }
    }
    endResetModel();
    Q_EMIT countChanged();
}

void MessageListModel::onInserted(const QUuid &conversationId, int index)
{
    if (conversationId != m_conversationId)
        return;
    const std::optional<Conversation> conversation = m_store->conversation(conversationId);
    // The index must name a message in the store and leave no gap in the rows: with 3 rows, 3
    // appends and 4 reloads.
    if (!conversation || index < 0 || index >= conversation->messages.size() || index > m_rows.size()) {
        reload();
        return;
    }
    beginInsertRows({}, index, index);
    m_rows.insert(index, rowFor(conversation->messages.at(index)));
    endInsertRows();
    Q_EMIT countChanged();
}

void MessageListModel::onChanged(const QUuid &conversationId, const QUuid &messageId)
{
    if (conversationId != m_conversationId)
        return;
    // Streaming edits the last rows: search from the end.
    qsizetype row = m_rows.size() - 1;
    while (row >= 0 && m_rows[row].message.id != messageId)
        --row;
    if (row < 0)
        return;
    const std::optional<Conversation> conversation = m_store->conversation(conversationId);
    if (!conversation)
        return;
    // The message is looked up by id, so its position in the store need not equal the row.
    for (const ChatMessage &message : conversation->messages) {
        if (message.id == messageId) {
            m_rows[row] = rowFor(message);
            const QModelIndex at = index(int(row));
            // Sent without a role list, which tells views that any role may have changed; text,
            // rich text and dots can change together.
            Q_EMIT dataChanged(at, at);
            return;
        }
    }
}

void MessageListModel::onRemoved(const QUuid &conversationId, int index)
{
    if (conversationId != m_conversationId)
        return;
    if (index < 0 || index >= m_rows.size()) {
        reload();
        return;
    }
    beginRemoveRows({}, index, index);
    m_rows.removeAt(index);
    endRemoveRows();
    Q_EMIT countChanged();
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    // A valid index has no negative row, so only the upper bound is tested.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    const ChatMessage &message = row.message;
    switch (role) {
    case IdRole: return message.id.toString(QUuid::WithoutBraces);
    case IsUserRole: return message.role == ChatMessage::Role::User;
    case Qt::DisplayRole:
    case TextRole: return message.text;
    case HtmlRole: return row.html;
    case TaskIdRole: return row.taskId;
    case StreamingRole: return message.isStreaming;
    case ShowsDotsRole: return row.showsDots;
    case ReactionsRole: return message.reactions;
    case UnansweredRole: return message.unanswered;
    default: return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    // Only these names reach QML; Qt::DisplayRole is answered by data() as well, with the raw
    // text.
    return {{IdRole, "messageId"},       {IsUserRole, "isUser"},   {TextRole, "text"},
            {HtmlRole, "html"},          {TaskIdRole, "taskId"},   {StreamingRole, "streaming"},
            {ShowsDotsRole, "showsDots"}, {ReactionsRole, "reactions"},
            {UnansweredRole, "unanswered"}};
}

void MessageListModel::toggleReaction(const QString &emoji, const QString &messageId)
{
    // Malformed text parses to the null id and is dropped without a word.
    const QUuid id = QUuid::fromString(messageId);
    if (m_store && !emoji.isEmpty() && !id.isNull())
        m_store->toggleReaction(emoji, id);
}

bool MessageListModel::claimEntrance(const QString &messageId)
{
    const QUuid id = QUuid::fromString(messageId);
    // Test and mark belong together: the second claim for an id gets false, as does an id that
    // cannot be parsed.
    if (id.isNull() || m_entered.contains(id))
        return false;
    m_entered.insert(id);
    return true;
}
