#include "pill-ui/NotchPlacement.h"

#include <QPainterPath>

#include <algorithm>

namespace NotchPlacement {

QSize panelSize(NotchState state)
{
    return state == NotchState::Open ? openSize : closedSize;
}

bool hasHardwareNotch(const Screen &screen)
{
    return screen.topInset > 0;
}

QRect frame(const Screen &screen, NotchState state)
{
    const QSize size = panelSize(state);
    const int centre = screen.frame.x() + screen.frame.width() / 2;
    return QRect(QPoint(centre - size.width() / 2, screen.available.top()), size);
}

QRect hotZone(const Screen &screen)
{
    const int centre = screen.frame.x() + screen.frame.width() / 2;
    int width = 200;
    int height = 40;
    if (hasHardwareNotch(screen)) {
        width = std::max(screen.frame.width() - screen.auxiliaryLeftWidth - screen.auxiliaryRightWidth, minimumNotchBandWidth);
        height = screen.topInset + 8;
    }
    return QRect(centre - width / 2, screen.frame.top() - 8, width, height);
}

QRegion openSilhouette()
{
    // As the shell draws it open: 980 × 460, top corners 19, bottom corners 24.
    const qreal w = openSize.width();
    const qreal h = 460;
    const qreal t = 19;
    const qreal b = 24;
    QPainterPath path({0, 0});
    path.quadTo(t, 0, t, t);
    path.lineTo(t, h - b);
    path.quadTo(t, h, t + b, h);
    path.lineTo(w - t - b, h);
    path.quadTo(w - t, h, w - t, h - b);
    path.lineTo(w - t, t);
    path.quadTo(w - t, 0, w, 0);
    path.closeSubpath();
    return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
}

} // namespace NotchPlacement
