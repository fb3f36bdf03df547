/*
 * Writes text to the system clipboard and moves a mark to the copied id, which a timer later
 * removes. setId announces real changes only, and refreshRole turns them into row updates.
 */
#include "dashboard/CopyConfirmation.h"

#include <QClipboard>
#include <QGuiApplication>

CopyConfirmation::CopyConfirmation(int holdMs, QObject *parent)
    : QObject(parent)
    , m_holdMs(holdMs)
{
}

void CopyConfirmation::copy(const QString &text, const QUuid &id)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
    setId(id);
    // With a 1200 ms hold, A copied at 0 and B at 500, A's timer finds B marked and does nothing;
    // B's clears it at 1700.
    QTimer::singleShot(m_holdMs, this, [this, id] {
        if (m_id == id)
            setId({});
    });
}

void CopyConfirmation::refreshRole(QAbstractListModel *list, int role)
{
    connect(this, &CopyConfirmation::idChanged, list, [list, role] {
        // An empty list has no last row to name.
        if (const int rows = list->rowCount(); rows > 0)
            Q_EMIT list->dataChanged(list->index(0), list->index(rows - 1), {role});
    });
}

void CopyConfirmation::setId(const QUuid &id)
{
    if (m_id == id)
        return;
    m_id = id;
    Q_EMIT idChanged();
}
