#include "platform/wayland/SwayWindowPlacement.h"

#include "platform/PanelWindowSystem.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

SwayWindowPlacement::SwayWindowPlacement(const QString &socket, QObject *parent)
    : QObject(parent)
    , m_commands(socket)
{
    qApp->installEventFilter(this);
}

SwayWindowPlacement::~SwayWindowPlacement()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QByteArray SwayWindowPlacement::moveCommand(quint64 window, QPoint topLeft)
{
    return QStringLiteral("[id=%1] move absolute position %2 %3").arg(window).arg(topLeft.x()).arg(topLeft.y()).toUtf8();
}

bool SwayWindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Move:
    case QEvent::Resize:
        if (auto *window = qobject_cast<QWindow *>(watched))
            place(window);
        break;
    default:
        break;
    }
    return false;
}

void SwayWindowPlacement::place(QWindow *window)
{
    const QVariant intended = window->property(PanelWindowSystem::intendedPositionProperty);
    if (!intended.isValid() || !window->isExposed() || window->position() == intended.toPoint())
        return;
    m_commands.send(moveCommand(window->winId(), intended.toPoint()));
}
