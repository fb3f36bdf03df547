#include "pill-ui/InteractiveBubble.h"

#include "platform/NaturalScrolling.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>

InteractiveBubble::InteractiveBubble(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setFiltersChildMouseEvents(true);
    m_pressTimer.setSingleShot(true);
    m_pressTimer.setInterval(longPressMs);
    // Moving while held does not cancel: only the release does.
    connect(&m_pressTimer, &QTimer::timeout, this, &InteractiveBubble::contextOrLongPress);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(SwipeTracker::quietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { report(m_tracker.quiet()); });
}

bool InteractiveBubble::press(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (button == Qt::RightButton) {
        m_pressTimer.stop();
        if (modifiers & Qt::ControlModifier)
            Q_EMIT contextMenuRequested();
        else
            Q_EMIT contextOrLongPress();
        return true;
    }
    if (button == Qt::LeftButton)
        m_pressTimer.start();
    return false;
}

void InteractiveBubble::mousePressEvent(QMouseEvent *event)
{
    press(event->button(), event->modifiers());
    // Keeps the release here even if the pointer moves, so the list does not take the press.
    setKeepMouseGrab(true);
    event->accept();
}

void InteractiveBubble::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressTimer.stop();
    setKeepMouseGrab(false);
    event->accept();
}

bool InteractiveBubble::childMouseEventFilter(QQuickItem *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        return press(mouse->button(), mouse->modifiers());
    }
    case QEvent::MouseButtonRelease:
        m_pressTimer.stop();
        return false;
    default:
        return false;
    }
}

void InteractiveBubble::wheelEvent(QWheelEvent *event)
{
    // X11 wheel events never say they are inverted, so the desktop's setting is asked, once a gesture.
    if (!m_quiet.isActive()) {
        const QPointingDevice *device = event->pointingDevice();
        m_natural = event->inverted() || NaturalScrolling::enabled(device ? int(device->systemId()) : -1);
    }
    const SwipeTracker::Output output =
        m_tracker.wheel(event->pixelDelta(), event->angleDelta(), m_natural, qint64(event->timestamp()));
    m_quiet.start();
    report(output);
    event->setAccepted(output.consumed);
}

void InteractiveBubble::report(const SwipeTracker::Output &output)
{
    if (output.progress)
        Q_EMIT swipeProgress(*output.progress);
    if (output.ended)
        Q_EMIT swipeEnded(*output.ended);
}
