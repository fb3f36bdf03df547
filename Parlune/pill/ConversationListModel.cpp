#include "pill/ConversationListModel.h"

#include "pill/ConversationStore.h"
#include "pill/DisplayCleanup.h"

ConversationListModel::ConversationListModel(ConversationStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    if (!m_store)
        return;
    for (int i = 0; i < m_store->conversations().size(); ++i)
        m_rows.append(rowAt(i));
    connect(m_store, &ConversationStore::conversationsReset, this, &ConversationListModel::reset);
    connect(m_store, &ConversationStore::conversationInserted, this, &ConversationListModel::insert);
    connect(m_store, &ConversationStore::conversationMoved, this, &ConversationListModel::move);
    connect(m_store, &ConversationStore::conversationRemoved, this, &ConversationListModel::remove);
    connect(m_store, &ConversationStore::conversationChanged, this,
            [this](const QUuid &id) { refresh(rowOf(id)); });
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
    return rowOf(QUuid::fromString(conversationId));
}

ConversationListModel::Row ConversationListModel::rowAt(int storeIndex) const
{
    const Conversation &conversation = m_store->conversations().at(storeIndex);
    return Row{conversation.id, conversation.title, conversation.fallbackTitle(),
               m_store->activeId() == conversation.id};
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
    m_rows.clear();
    for (int i = 0; i < m_store->conversations().size(); ++i)
        m_rows.append(rowAt(i));
    endResetModel();
    Q_EMIT countChanged();
}

void ConversationListModel::insert(int index)
{
    beginInsertRows({}, index, index);
    m_rows.insert(index, rowAt(index));
    endInsertRows();
    Q_EMIT countChanged();
}

void ConversationListModel::move(int from, int to)
{
    // Qt's destination is the row the moved one ends up before, in the list as it was.
    if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to))
        return;
    m_rows.move(from, to);
    endMoveRows();
}

void ConversationListModel::remove(int index)
{
    beginRemoveRows({}, index, index);
    m_rows.removeAt(index);
    endRemoveRows();
    Q_EMIT countChanged();
}

void ConversationListModel::refresh(int row)
{
    if (row < 0 || row >= m_store->conversations().size())
        return;
    const Row now = rowAt(row);
    if (now == m_rows.at(row))
        return;
    m_rows[row] = now;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

void ConversationListModel::refreshActive()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).active != (m_store->activeId() == m_rows.at(i).id))
            refresh(i);
    }
}
