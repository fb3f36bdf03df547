#pragma once

#include "dictation/ClipboardHistory.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class Clock;
class CopyConfirmation;

// The clipboard tab's list: the history's entries that match the search, newest first. A click
// copies an entry back to the clipboard; deleting one entry or clearing the list rewrites the
// history's file at once (the history is the user's own scratch list, so nothing asks first).
class ClipboardTabModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    // The search field's text.
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // Entries of the whole history and of the filtered list.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY entriesChanged)
    Q_PROPERTY(int count READ count NOTIFY entriesChanged)
    // The entry whose row shows "COPIED" (empty when none).
    Q_PROPERTY(QString justCopiedId READ justCopiedId NOTIFY justCopiedIdChanged)
    Q_PROPERTY(int capacity READ capacity CONSTANT)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        TextRole,
        SourceRole,
        AgeRole, // relative to when the row was built
        JustCopiedRole,
    };

    static constexpr int copiedHoldMs = 1200;

    // Over ClipboardHistory::shared().
    explicit ClipboardTabModel(QObject *parent = nullptr);
    ClipboardTabModel(ClipboardHistory *history, const Clock *clock, QObject *parent = nullptr);

    // The entries whose text or source holds the search, in the history's order.
    static QList<ClipboardEntry> filtered(const QList<ClipboardEntry> &entries, const QString &search);

    QString search() const { return m_search; }
    void setSearch(const QString &search);
    int totalCount() const;
    int count() const { return int(m_rows.size()); }
    QString justCopiedId() const;
    int capacity() const { return ClipboardHistory::limit; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void copy(const QString &entryId);
    Q_INVOKABLE void remove(const QString &entryId);
    Q_INVOKABLE void clearAll();

Q_SIGNALS:
    void searchChanged();
    void entriesChanged();
    void justCopiedIdChanged();

private:
    void rebuild();

    QPointer<ClipboardHistory> m_history;
    const Clock *m_clock;
    CopyConfirmation *m_copied;
    QString m_search;
    QList<ClipboardEntry> m_rows;
};
