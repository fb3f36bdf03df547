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
    QTimer::singleShot(m_holdMs, this, [this, id] {
        if (m_id == id)
            setId({});
    });
}

void CopyConfirmation::setId(const QUuid &id)
{
    if (m_id == id)
        return;
    m_id = id;
    Q_EMIT idChanged();
}
