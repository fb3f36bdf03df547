#pragma once

#include "dictation/ClipboardHistory.h"

#include "dashboard/ListTabModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

class Clock;
class CopyConfirmation;

// The clipboard tab's list: the history's entries that match the search, newest first. A click
// copies an entry back to the clipboard; deleting one entry or clearing the list rewrites the
// history's file at once (the history is the user's own scratch list, so nothing asks first).
class ClipboardTabModel : public ListTabModel
{
    Q_OBJECT
    QML_ELEMENT

    // The entry whose row shows "COPIED" (empty when none).
    Q_PROPERTY(QString justCopiedId READ justCopiedId NOTIFY justCopiedIdChanged)
    Q_PROPERTY(int capacity READ capacity CONSTANT)

public:
    enum Role {
        SourceRole = FirstOwnRole,
        AgeRole, // relative to when the row was built
        JustCopiedRole,
    };

    static constexpr int copiedHoldMs = 1200;

    // Over ClipboardHistory::shared().
    explicit ClipboardTabModel(QObject *parent = nullptr);
    ClipboardTabModel(ClipboardHistory *history, const Clock *clock, QObject *parent = nullptr);

    // The entries whose text or source holds the search, in the history's order.
    static QList<ClipboardEntry> filtered(const QList<ClipboardEntry> &entries, const QString &search);

    int totalCount() const override;
    int count() const override { return int(m_rows.size()); }
    QString justCopiedId() const;
    int capacity() const { return ClipboardHistory::limit; }

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void copy(const QString &entryId);
    void remove(const QString &entryId) override;
    void clearAll() override;

Q_SIGNALS:
    void justCopiedIdChanged();

private:
    void filterRows() override;

    QPointer<ClipboardHistory> m_history;
    const Clock *m_clock;
    CopyConfirmation *m_copied;
    QList<ClipboardEntry> m_rows;
};
