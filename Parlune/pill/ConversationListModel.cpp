/*
 * Presents the store's listed conversations as a flat list for views, keeping its own copy of what
 * each row shows. Store signals lead either to a full reset or to follow, which puts one
 * conversation into its right place, or to dropGone after a removal. Rows are matched by
 * identifier rather than by store index, because conversations without messages have an index in
 * the store but no row here.
 */
#include "pill/ConversationListModel.h"

#include "pill/ConversationStore.h"
#include "pill/DisplayCleanup.h"

#include <algorithm>

ConversationListModel::ConversationListModel(ConversationStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    // Without a store the model stays empty and connects to nothing, so the slots that read
    // m_store are not reached through signals.
    if (!m_store)
        return;
    m_rows = listedRows();
    connect(m_store, &ConversationStore::conversationsReset, this, &ConversationListModel::reset);
    connect(m_store, &ConversationStore::conversationInserted, this,
            [this](int index) { follow(m_store->conversations().at(index).id); });
    connect(m_store, &ConversationStore::conversationMoved, this,
            [this](int, int to) { follow(m_store->conversations().at(to).id); });
    connect(m_store, &ConversationStore::conversationRemoved, this, &ConversationListModel::dropGone);
    connect(m_store, &ConversationStore::conversationChanged, this, &ConversationListModel::follow);
    // A first message lists a conversation, a last one removed takes it out again.
    connect(m_store, &ConversationStore::messageInserted, this, [this](const QUuid &id, int) { follow(id); });
    connect(m_store, &ConversationStore::messageRemoved, this, [this](const QUuid &id, int) { follow(id); });
    connect(m_store, &ConversationStore::activeIdChanged, this, &ConversationListModel::refreshActive);
}

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id.toString(QUuid::WithoutBraces);
    case TitleRole:
        return row.title ? QVariant(*row.title) : QVariant();
    case FallbackTitleRole:
        return row.fallbackTitle;
    case Qt::DisplayRole:
    case DisplayTitleRole:
        // Only the display title is cleaned; TitleRole and FallbackTitleRole hand out the text as
        // stored.
        return DisplayCleanup::cleanedTitle(row.title.value_or(row.fallbackTitle));
    case ActiveRole:
        return row.active;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    // "id" is reserved in QML delegates.
    return {{IdRole, "conversationId"},
            {TitleRole, "title"},
            {FallbackTitleRole, "fallbackTitle"},
            {DisplayTitleRole, "displayTitle"},
            {ActiveRole, "active"}};
}

int ConversationListModel::indexOf(const QString &conversationId) const
{
    // Gives -1 for a conversation that has no row, which includes one that exists but has no
    // messages yet.
    return rowOf(QUuid::fromString(conversationId));
}

ConversationListModel::Row ConversationListModel::rowFor(const Conversation &conversation) const
{
    return Row{conversation.id, conversation.title, conversation.fallbackTitle(), m_store->activeId() == conversation.id};
}

QList<ConversationListModel::Row> ConversationListModel::listedRows() const
{
    QList<Row> rows;
    for (const Conversation &conversation : m_store->conversations()) {
        if (conversation.isListed())
            rows.append(rowFor(conversation));
    }
    return rows;
}

int ConversationListModel::rowOf(const QUuid &id) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id)
            return i;
    }
    return -1;
}

void ConversationListModel::reset()
{
    beginResetModel();
    m_rows = listedRows();
    endResetModel();
    Q_EMIT countChanged();
}

// Brings the row of one conversation in line with the store, whether that takes an insert, a move,
// a removal or new contents. It can be called when nothing changed, since refresh then stays
// silent.
void ConversationListModel::follow(const QUuid &id)
{
    // Every other row is in the store's order already, so the listed conversations before this
    // one give its row.
    const Conversation *conversation = nullptr;
    // Counts listed conversations only. With A listed, B empty and C listed, C is at index 2 in
    // the store but its place is 1.
    int place = 0;
    for (const Conversation &candidate : m_store->conversations()) {
        if (candidate.id == id) {
            conversation = &candidate;
            break;
        }
        if (candidate.isListed())
            ++place;
    }
    const int row = rowOf(id);
    if (!conversation || !conversation->isListed()) {
        if (row >= 0)
            remove(row);
        return;
    }
    const Row shown = rowFor(*conversation);
    if (row < 0) {
        insert(place, shown);
        return;
    }
    // The move comes first, so that refresh finds the conversation at its new row and compares it
    // with its own old contents.
    if (row != place)
        move(row, place);
    refresh(place, shown);
}

// Compares the rows with the store by identifier, so a removed conversation that never had a row
// needs no special case.
void ConversationListModel::dropGone()
{
    // Runs backwards, because removing a row shifts only those behind it, which have been checked
    // already.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        const QUuid id = m_rows.at(row).id;
        const QList<Conversation> &all = m_store->conversations();
        if (std::none_of(all.begin(), all.end(), [&](const Conversation &conversation) { return conversation.id == id; }))
            remove(row);
    }
}

void ConversationListModel::insert(int row, const Row &shown)
{
    // Qt needs the change to m_rows to lie between the begin and end calls; countChanged follows
    // them, so listeners read the new count.
    beginInsertRows({}, row, row);
    m_rows.insert(row, shown);
    endInsertRows();
    Q_EMIT countChanged();
}

// For A B C D, moving row 0 to 2 passes 3 to Qt, before D, while m_rows.move takes the final index
// 2; both give B C A D. Moving up needs no such shift.
void ConversationListModel::move(int from, int to)
{
    // Qt's destination is the row the moved one ends up before, in the list as it was.
    if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to))
        return;
    m_rows.move(from, to);
    endMoveRows();
}

void ConversationListModel::remove(int row)
{
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
}

void ConversationListModel::refresh(int row, const Row &shown)
{
    // Equal contents emit nothing, which lets callers refresh freely without making views redraw.
    if (shown == m_rows.at(row))
        return;
    m_rows[row] = shown;
    const QModelIndex at = index(row);
    // Names no roles, which tells views that any of them may have changed.
    Q_EMIT dataChanged(at, at);
}

// Goes through all rows because the previously active one must lose its flag too; rows whose flag
// stays the same emit nothing.
void ConversationListModel::refreshActive()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        Row shown = m_rows.at(i);
        shown.active = m_store->activeId() == shown.id;
        refresh(i, shown);
    }
}
