#include "pill-ui/PillPlacement.h"

namespace PillPlacement {

QSize showSize(bool hasShownOnce, QSize current)
{
    if (!hasShownOnce || current.width() < minimumSize.width() || current.height() < minimumSize.height())
        return openingSize;
    return current;
}

std::optional<QRectF> area(QPointF pointer, const QList<Screen> &screens, int primary)
{
    for (const Screen &screen : screens) {
        if (screen.geometry.contains(pointer))
            return screen.available;
    }
    if (primary >= 0 && primary < screens.size())
        return screens[primary].available;
    if (!screens.isEmpty())
        return screens.first().available;
    return std::nullopt;
}

QPointF origin(QPointF pointer, QSizeF size, QRectF area)
{
    const qreal w = size.width(), h = size.height();
    qreal x = pointer.x() + pointerGap;
    if (x + w > area.right() - edgeMargin)
        x = pointer.x() - pointerGap - w;
    qreal y = pointer.y() + pointerGap;
    if (y + h > area.bottom() - edgeMargin)
        y = pointer.y() - pointerGap - h;
    x = std::max(x, area.left() + edgeMargin);
    x = std::min(x, area.right() - w - edgeMargin);
    y = std::min(y, area.bottom() - h - edgeMargin);
    y = std::max(y, area.top() + edgeMargin);
    return {x, y};
}

} // namespace PillPlacement
