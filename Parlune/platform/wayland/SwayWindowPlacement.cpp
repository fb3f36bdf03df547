#include "platform/wayland/SwayWindowPlacement.h"

#include "platform/PanelWindowSystem.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QWindow>

namespace {
// The compositor's command socket speaks i3's protocol: magic, payload length, message type.
QByteArray message(const QByteArray &payload)
{
    constexpr quint32 runCommand = 0;
    QByteArray bytes("i3-ipc");
    quint32 header[2] = {quint32(payload.size()), runCommand};
    bytes.append(reinterpret_cast<const char *>(header), sizeof header); // host order, as the protocol says
    return bytes + payload;
}
} // namespace

SwayWindowPlacement::SwayWindowPlacement(const QString &socket, QObject *parent)
    : QObject(parent)
    , m_socketPath(socket)
    , m_socket(new QLocalSocket(this))
{
    // The compositor's answers are not needed: they are read and dropped.
    connect(m_socket, &QLocalSocket::readyRead, m_socket, [this] { m_socket->readAll(); });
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
    send(moveCommand(window->winId(), intended.toPoint()));
}

void SwayWindowPlacement::send(const QByteArray &command)
{
    if (m_socket->state() != QLocalSocket::ConnectedState) {
        m_socket->connectToServer(m_socketPath);
        if (!m_socket->waitForConnected(500))
            return;
    }
    m_socket->write(message(command));
    m_socket->flush();
}
