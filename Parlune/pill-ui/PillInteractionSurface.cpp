#include "pill-ui/PillInteractionSurface.h"

#include "platform/Log.h"

#include <QCursor>
#include <QQuickWindow>

PARLUNE_LOGGING_CATEGORY(lcPillInteraction, "PillInteractionNSView")

namespace {
// The top corners show the up-down cursor and the bottom ones the left-right cursor, though
// every corner resizes both ways.
Qt::CursorShape cursorFor(HitZone zone)
{
    switch (zone) {
    case HitZone::Top:
    case HitZone::Bottom:
    case HitZone::TopLeft:
    case HitZone::TopRight: return Qt::SizeVerCursor;
    case HitZone::Left:
    case HitZone::Right:
    case HitZone::BottomLeft:
    case HitZone::BottomRight: return Qt::SizeHorCursor;
    case HitZone::Center: break;
    }
    return Qt::ArrowCursor;
}

// A side the window leaves unlimited (Qt's largest window size, 2^24 - 1) counts as unset (0).
QSizeF limitOf(const QWindow &window)
{
    constexpr int unlimited = (1 << 24) - 1;
    const QSize max = window.maximumSize();
    return {max.width() >= unlimited ? 0.0 : qreal(max.width()), max.height() >= unlimited ? 0.0 : qreal(max.height())};
}

QString describe(QPointF p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}
} // namespace

PillInteractionSurface::PillInteractionSurface(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
}

void PillInteractionSurface::mousePressEvent(QMouseEvent *event)
{
    QQuickWindow *win = window();
    if (!win) {
        event->ignore();
        return;
    }
    const QRectF bounds(0, 0, width(), height());
    m_zone = HitZones::detect(event->position(), bounds);
    Log::line(lcPillInteraction(), QStringLiteral("Brenvoll PillInteraction mouseDown zone=") + HitZones::toString(m_zone)
                                       + QStringLiteral(" local=") + describe(event->position()) + QStringLiteral(" bounds=(")
                                       + describe(bounds.topLeft()) + QStringLiteral(", ")
                                       + QStringLiteral("(%1, %2))").arg(bounds.width()).arg(bounds.height()));
    m_startFrame = win->geometry();
    m_startPointer = event->globalPosition();
    m_pressed = true;
    event->accept();
}

void PillInteractionSurface::mouseMoveEvent(QMouseEvent *event)
{
    QQuickWindow *win = window();
    if (!m_pressed || !win)
        return;
    const QPointF delta = event->globalPosition() - m_startPointer;
    const QRectF frame = HitZones::resizedFrame(m_zone, m_startFrame, delta, limitOf(*win));
    // Always against the press, so rounding never accumulates.
    win->setGeometry(frame.toRect());
    event->accept();
}

void PillInteractionSurface::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    event->accept();
}

void PillInteractionSurface::mouseUngrabEvent()
{
    m_pressed = false;
}

void PillInteractionSurface::hoverMoveEvent(QHoverEvent *event)
{
    setCursor(cursorFor(HitZones::detect(event->position(), QRectF(0, 0, width(), height()))));
}
