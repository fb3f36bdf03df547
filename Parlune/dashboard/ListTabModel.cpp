/*
 * Refills the rows inside a full model reset and then announces the new counts, also after a
 * changed search text.
 */
#include "dashboard/ListTabModel.h"

void ListTabModel::setSearch(const QString &search)
{
    if (m_search == search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
    rebuild();
}

int ListTabModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a row has no children.
    return parent.isValid() ? 0 : count();
}

void ListTabModel::rebuild()
{
    beginResetModel();
    filterRows();
    endResetModel();
    Q_EMIT entriesChanged();
}
