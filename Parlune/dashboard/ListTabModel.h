#pragma once

#include "dashboard/TabSearch.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

// What the dashboard's searchable list tabs share: the search field's text, the counts of the
// whole store and of the filtered rows, and deleting one entry or all of them from a store that
// writes its file at once. Each tab keeps its own rows and roles.
class ListTabModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS

    // The search field's text.
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // Entries of the whole store and of the filtered list.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY entriesChanged)
    Q_PROPERTY(int count READ count NOTIFY entriesChanged)

public:
    // Every row has its entry's id and text; each tab's own roles follow.
    enum SharedRole {
        EntryIdRole = Qt::UserRole + 1,
        TextRole,
        FirstOwnRole,
    };

    using QAbstractListModel::QAbstractListModel;

    QString search() const { return m_search; }
    void setSearch(const QString &search);
    virtual int totalCount() const = 0;
    virtual int count() const = 0;

    int rowCount(const QModelIndex &parent = {}) const override;

    // Deletes one entry, or all of them, and writes the store's file at once.
    Q_INVOKABLE virtual void remove(const QString &entryId) = 0;
    Q_INVOKABLE virtual void clearAll() = 0;

Q_SIGNALS:
    void searchChanged();
    void entriesChanged();

protected:
    // Fills the rows from the store and the search.
    virtual void filterRows() = 0;
    void rebuild();

    // The entries whose id the row's text names, without one; the store's file is rewritten.
    template <typename Store>
    static void removeEntry(Store *store, const QString &entryId)
    {
        if (!store)
            return;
        const QUuid id = QUuid::fromString(entryId);
        auto entries = store->entries();
        entries.removeIf([&](const auto &entry) { return entry.id == id; });
        store->setEntries(std::move(entries));
        store->persist();
    }
    template <typename Store>
    static void clearEntries(Store *store)
    {
        if (!store)
            return;
        store->setEntries({});
        store->persist();
    }
    // The entries that `keep` holds the normalised search for, in their order.
    template <typename Entry, typename Keep>
    static QList<Entry> matching(const QList<Entry> &entries, const QString &search, Keep keep)
    {
        const QString query = TabSearch::query(search);
        QList<Entry> result;
        for (const Entry &entry : entries) {
            if (keep(entry, query))
                result.append(entry);
        }
        return result;
    }
    // The row whose id the text names, or null.
    template <typename Entry>
    static const Entry *row(const QList<Entry> &rows, const QString &entryId)
    {
        const QUuid id = QUuid::fromString(entryId);
        for (const Entry &entry : rows) {
            if (entry.id == id)
                return &entry;
        }
        return nullptr;
    }

private:
    QString m_search;
};
