/*
 * Presents the conversation store as a list with one conversation open, one row being renamed and
 * one deletion that can be undone. Commands change the store; its changed signal leads to rebuild,
 * which copies the listed conversations into m_rows and announces rows and selection. The open
 * conversation is kept only as an id and looked up in the store on each read, so the detail
 * follows the store. A deletion keeps a copy and its position in m_deleted until undo, dismissal
 * or the timer clears it.
 */
#include "dashboard/ConversationsTabModel.h"

#include "agent/TaskSupervisor.h"
#include "dashboard/RelativeAge.h"
#include "pill/BubbleMarkup.h"
#include "pill/ConversationStore.h"
#include "pill/DisplayCleanup.h"
#include "pill/TaskMarker.h"
#include "platform/Clock.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>

namespace {
// Prefers the supervisor's store; a store created here gets the model as its parent and is deleted
// with it.
ConversationStore *applicationStore(QObject *owner)
{
    if (ConversationStore *store = TaskSupervisor::shared().conversationStore)
        return store;
    return new ConversationStore(owner);
}

QString idText(const QUuid &id)
{
    // A null id would otherwise be written out as a string of zeros, which QML could not tell from
    // a real id by testing for empty.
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
    // One timeout ends the offer by the same path as dismissing it by hand.
    m_undoTimer.setSingleShot(true);
    m_undoTimer.setInterval(undoWindow);
    connect(&m_undoTimer, &QTimer::timeout, this, &ConversationsTabModel::dismissUndo);
    rebuild();
}

QString ConversationsTabModel::shownTitle(const Conversation &conversation)
{
    // The fallback applies only when cleaning emptied a title that had text; a title empty from
    // the start stays empty.
    const QString title = DisplayCleanup::cleanedTitle(conversation.displayTitle());
    // A title of marks alone reads as a chat without one.
    return title.isEmpty() && !conversation.displayTitle().isEmpty() ? conversation.fallbackTitle() : title;
}

std::optional<QString> ConversationsTabModel::lastUserText(const Conversation &conversation)
{
    // Walks from the newest message back, so the first user message met is the last one written.
    // An empty user message still counts and is returned as it is.
    for (auto it = conversation.messages.crbegin(); it != conversation.messages.crend(); ++it) {
        if (it->role == ChatMessage::Role::User)
            return it->text;
    }
    return std::nullopt;
}

std::optional<Conversation> ConversationsTabModel::selected() const
{
    // Callers must expect no value: nothing selected, or the store destroyed. The id may stay set
    // while the store no longer has that conversation.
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
    return conversation ? shownTitle(*conversation) : QString();
}

QString ConversationsTabModel::selectedSummary() const
{
    const auto conversation = selected();
    if (!conversation)
        return {};
    const QLocale locale;
    // Both date and time come from the local form, so a chat created near midnight shows the day
    // the user saw.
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
    return int(conversation.messages.size());
}

QVariantList ConversationsTabModel::selectedMessages() const
{
    QVariantList messages;
    const auto conversation = selected();
    if (!conversation)
        return messages;
    const QLocale locale;
    for (const ChatMessage &message : conversation->messages) {
        // Only the display part of the parsed text is shown, and both forms below are made from it
        // so that they agree.
        const QString display = TaskMarker::parse(message.text).display;
        messages.append(QVariantMap{{QStringLiteral("messageId"), idText(message.id)},
                                    {QStringLiteral("user"), message.role == ChatMessage::Role::User},
                                    {QStringLiteral("text"), BubbleMarkup::toPlainText(display)},
                                    {QStringLiteral("html"), BubbleMarkup::toHtml(display)},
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
    // Announcing an unchanged text would make a two-way bound field write back for nothing.
    if (m_renameInput == text)
        return;
    m_renameInput = text;
    Q_EMIT renameInputChanged();
}

int ConversationsTabModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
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
        return shownTitle(conversation);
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
    // The field is filled before the rename is announced, so whatever appears on that signal
    // already finds its text.
    setRenameInput(shownTitle(*conversation));
    m_renamingId = id;
    Q_EMIT renamingIdChanged();
}

void ConversationsTabModel::commitRename()
{
    const QString title = m_renameInput.trimmed();
    const QUuid id = m_renamingId;
    // Rename mode ends before the store is written, so the rebuild that follows the new title no
    // longer finds this row being renamed. The id is copied first because it is still needed for
    // setTitle.
    m_renamingId = {};
    Q_EMIT renamingIdChanged();
    if (!title.isEmpty() && m_store)
        m_store->setTitle(title, id);
}

void ConversationsTabModel::remove(const QString &conversationId)
{
    // Set ahead of the deletion because emptyTitle is read again on rowsChanged, which the rebuild
    // emits.
    m_removedAny = true;
    deleteWithUndo(QUuid::fromString(conversationId));
}

void ConversationsTabModel::removeSelected()
{
    const QUuid id = m_selectedId;
    // Cleared before deleting, so a selectionChanged sent by the rebuild already reads as no
    // selection.
    m_selectedId = {};
    m_removedAny = m_removedAny || !id.isNull();
    if (!id.isNull())
        deleteWithUndo(id);
    Q_EMIT selectionChanged();
}

void ConversationsTabModel::deleteWithUndo(const QUuid &id)
{
    if (!m_store)
        return;
    const QList<Conversation> &all = m_store->conversations();
    // The position counts the store's whole list, unlisted conversations included, so it can
    // differ from the row number. With the match third in the store, index is 2, and undo hands
    // that same number to restore.
    const auto found = std::find_if(all.cbegin(), all.cend(), [&](const Conversation &c) { return c.id == id; });
    if (found == all.cend())
        return;
    // Only the last deletion can be undone, as in a mail client.
    m_deleted = Deleted{*found, int(found - all.cbegin())};
    // The copy and the position above must be taken first, since the iterator points into the list
    // this call changes.
    m_store->deleteConversation(id);
    // Starting a running timer begins it anew: with the 8 s window, deletions at 0 s and 5 s leave
    // the second undoable until 13 s. While the offer is held, holdUndo starts the timer on
    // release.
    if (!m_undoHeld)
        m_undoTimer.start();
    Q_EMIT undoChanged();
}

QString ConversationsTabModel::undoText() const
{
    return m_deleted ? QStringLiteral("Conversation deleted") : QString();
}

void ConversationsTabModel::undo()
{
    if (!m_deleted)
        return;
    // The copy is moved out and the offer emptied before restoring, so code that runs on the
    // store's change sees no undo still available.
    Deleted deleted = std::move(*m_deleted);
    m_deleted.reset();
    m_undoTimer.stop();
    if (m_store)
        m_store->restore(std::move(deleted.conversation), deleted.index);
    Q_EMIT undoChanged();
}

void ConversationsTabModel::holdUndo(bool held)
{
    // A repeated call with the same value must not restart the countdown.
    if (m_undoHeld == held)
        return;
    m_undoHeld = held;
    if (held)
        m_undoTimer.stop();
    else if (m_deleted)
        m_undoTimer.start();
}

void ConversationsTabModel::dismissUndo()
{
    // The timer, the user and undo can each end the offer; with nothing left to drop, no signal is
    // sent.
    if (!m_deleted)
        return;
    m_deleted.reset();
    m_undoTimer.stop();
    Q_EMIT undoChanged();
}

void ConversationsTabModel::rebuild()
{
    // The rows change only between the begin and end calls, as views require of a model reset.
    // They are copies, so data() does not depend on the store staying alive.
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
