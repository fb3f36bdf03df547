#include "dashboard/ConversationsTabModel.h"

#include "agent/TaskSupervisor.h"
#include "dashboard/RelativeAge.h"
#include "pill/ConversationStore.h"
#include "pill/TaskMarker.h"
#include "platform/Clock.h"

#include <QLocale>
#include <QVariantMap>

namespace {
ConversationStore *applicationStore(QObject *owner)
{
    if (ConversationStore *store = TaskSupervisor::shared().conversationStore)
        return store;
    return new ConversationStore(owner);
}

QString idText(const QUuid &id)
{
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}
} // namespace

ConversationsTabModel::ConversationsTabModel(QObject *parent)
    : ConversationsTabModel(nullptr, nullptr, parent)
{
}

ConversationsTabModel::ConversationsTabModel(ConversationStore *store, const Clock *clock, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store ? store : applicationStore(this))
    , m_clock(clock ? clock : &Clock::system())
{
    // A reset of the whole list is followed by `changed` too.
    connect(m_store, &ConversationStore::changed, this, &ConversationsTabModel::rebuild);
    rebuild();
}

std::optional<QString> ConversationsTabModel::lastUserText(const Conversation &conversation)
{
    for (auto it = conversation.messages.crbegin(); it != conversation.messages.crend(); ++it) {
        if (it->role == ChatMessage::Role::User)
            return it->text;
    }
    return std::nullopt;
}

std::optional<Conversation> ConversationsTabModel::selected() const
{
    if (m_selectedId.isNull() || !m_store)
        return std::nullopt;
    return m_store->conversation(m_selectedId);
}

QString ConversationsTabModel::selectedId() const
{
    return selected() ? idText(m_selectedId) : QString();
}

QString ConversationsTabModel::selectedTitle() const
{
    const auto conversation = selected();
    return conversation ? conversation->displayTitle() : QString();
}

QString ConversationsTabModel::selectedSummary() const
{
    const auto conversation = selected();
    if (!conversation)
        return {};
    const QLocale locale;
    const QDateTime created = conversation->createdAt.toLocalTime();
    const int count = messageCount(*conversation);
    return QString::number(count) + (count == 1 ? QStringLiteral(" message · ") : QStringLiteral(" messages · "))
           + locale.toString(created.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
           + locale.toString(created.time(), QLocale::ShortFormat);
}

QString ConversationsTabModel::emptyTitle() const
{
    return m_removedAny ? QStringLiteral("No conversations") : QStringLiteral("No conversations yet");
}

int ConversationsTabModel::messageCount(const Conversation &conversation)
{
    int count = 0;
    for (qsizetype i = 0; i < conversation.messages.size(); ++i) {
        const bool answerGoesOn = i > 0 && conversation.messages[i].role == ChatMessage::Role::Assistant
                                  && conversation.messages[i - 1].role == ChatMessage::Role::Assistant;
        if (!answerGoesOn)
            ++count;
    }
    return count;
}

QVariantList ConversationsTabModel::selectedMessages() const
{
    QVariantList messages;
    const auto conversation = selected();
    if (!conversation)
        return messages;
    const QLocale locale;
    for (const ChatMessage &message : conversation->messages) {
        messages.append(QVariantMap{{QStringLiteral("messageId"), idText(message.id)},
                                    {QStringLiteral("user"), message.role == ChatMessage::Role::User},
                                    {QStringLiteral("text"), TaskMarker::parse(message.text).display},
                                    {QStringLiteral("time"), locale.toString(message.createdAt.toLocalTime().time(),
                                                                             QLocale::ShortFormat)}});
    }
    return messages;
}

QString ConversationsTabModel::renamingId() const
{
    return idText(m_renamingId);
}

void ConversationsTabModel::setRenameInput(const QString &text)
{
    if (m_renameInput == text)
        return;
    m_renameInput = text;
    Q_EMIT renameInputChanged();
}

int ConversationsTabModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ConversationsTabModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Conversation &conversation = m_rows.at(index.row());
    switch (role) {
    case ConversationIdRole:
        return idText(conversation.id);
    case DisplayTitleRole:
        return conversation.displayTitle();
    case LastUserTextRole:
        return lastUserText(conversation).value_or(QString());
    case AgeRole:
        return RelativeAge::abbreviated(conversation.updatedAt, m_clock->now());
    case MessageCountRole:
        return messageCount(conversation);
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationsTabModel::roleNames() const
{
    return {{ConversationIdRole, "conversationId"}, {DisplayTitleRole, "displayTitle"},
            {LastUserTextRole, "lastUserText"},     {AgeRole, "age"},
            {MessageCountRole, "messageCount"}};
}

void ConversationsTabModel::select(const QString &conversationId)
{
    // A click on the row being renamed belongs to its field.
    const QUuid id = QUuid::fromString(conversationId);
    if (id.isNull() || id == m_renamingId)
        return;
    m_selectedId = id;
    Q_EMIT selectionChanged();
}

void ConversationsTabModel::back()
{
    m_selectedId = {};
    Q_EMIT selectionChanged();
}

void ConversationsTabModel::startRename(const QString &conversationId)
{
    const QUuid id = QUuid::fromString(conversationId);
    const auto conversation = m_store ? m_store->conversation(id) : std::nullopt;
    if (!conversation)
        return;
    setRenameInput(conversation->displayTitle());
    m_renamingId = id;
    Q_EMIT renamingIdChanged();
}

void ConversationsTabModel::commitRename()
{
    const QString title = m_renameInput.trimmed();
    const QUuid id = m_renamingId;
    m_renamingId = {};
    Q_EMIT renamingIdChanged();
    if (!title.isEmpty() && m_store)
        m_store->setTitle(title, id);
}

void ConversationsTabModel::remove(const QString &conversationId)
{
    m_removedAny = true;
    if (m_store)
        m_store->deleteConversation(QUuid::fromString(conversationId));
}

void ConversationsTabModel::removeSelected()
{
    const QUuid id = m_selectedId;
    m_selectedId = {};
    m_removedAny = m_removedAny || !id.isNull();
    if (m_store && !id.isNull())
        m_store->deleteConversation(id);
    Q_EMIT selectionChanged();
}

void ConversationsTabModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    if (m_store) {
        for (const Conversation &conversation : m_store->conversations()) {
            if (conversation.isListed())
                m_rows.append(conversation);
        }
    }
    endResetModel();
    Q_EMIT rowsChanged();
    // The open conversation may have changed or gone.
    Q_EMIT selectionChanged();
}
