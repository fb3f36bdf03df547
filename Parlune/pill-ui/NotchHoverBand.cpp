#include "pill-ui/NotchHoverBand.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

NotchHoverBand::NotchHoverBand(QWindow *parent)
    : QRasterWindow(parent)
{
    setObjectName(QStringLiteral("com.tovrine.brenvoll.notch-band"));
    setTitle(QStringLiteral("Parlune Notch Band"));
    // Override-redirect: the compositor neither places it (sway centres floating windows) nor
    // stacks it below a managed one; a utility window that refuses the focus is never given the
    // keys, not even by a click.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
             | Qt::WindowDoesNotAcceptFocus);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
}

bool NotchHoverBand::event(QEvent *event)
{
    if (event->type() == QEvent::Enter)
        Q_EMIT pointerMoved(static_cast<QEnterEvent *>(event)->globalPosition().toPoint());
    else if (event->type() == QEvent::Leave)
        Q_EMIT pointerLeft();
    return QRasterWindow::event(event);
}

void NotchHoverBand::mouseMoveEvent(QMouseEvent *event)
{
    Q_EMIT pointerMoved(event->globalPosition().toPoint());
}

void NotchHoverBand::paintEvent(QPaintEvent *)
{
    // Fully transparent: the compositor blends it away, and the native program shows through.
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
}
