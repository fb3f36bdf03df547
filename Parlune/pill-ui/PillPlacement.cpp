#include "pill-ui/PillPlacement.h"

#include <algorithm>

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

namespace {

enum class Side { After, Before };

// At `side` of the anchor (right or below: After) with the gap, kept 8 inside the area; when
// the pill is larger than the area, its right and top edges win.
QPointF placed(QRectF anchor, QSizeF size, QRectF area, Side horizontal, Side vertical)
{
    const qreal w = size.width(), h = size.height();
    qreal x = horizontal == Side::After ? anchor.right() + pointerGap : anchor.left() - pointerGap - w;
    qreal y = vertical == Side::After ? anchor.bottom() + pointerGap : anchor.top() - pointerGap - h;
    x = std::max(x, area.left() + edgeMargin);
    x = std::min(x, area.right() - w - edgeMargin);
    y = std::min(y, area.bottom() - h - edgeMargin);
    y = std::max(y, area.top() + edgeMargin);
    return {x, y};
}

} // namespace

QPointF origin(QPointF pointer, QSizeF size, QRectF area, const QList<QRectF> &keepClear)
{
    QRectF anchor(pointer, QSizeF(0, 0));
    for (const QRectF &control : keepClear) {
        if (control.contains(pointer))
            anchor = control;
    }
    // Below and to the right where that fits, else above or to the left.
    const Side horizontal = anchor.right() + pointerGap + size.width() > area.right() - edgeMargin ? Side::Before : Side::After;
    const Side vertical = anchor.bottom() + pointerGap + size.height() > area.bottom() - edgeMargin ? Side::Before : Side::After;
    const auto other = [](Side side) { return side == Side::After ? Side::Before : Side::After; };
    const QPointF preferred = placed(anchor, size, area, horizontal, vertical);
    const auto clear = [&](QPointF at) {
        const QRectF pill(at, size);
        return std::none_of(keepClear.cbegin(), keepClear.cend(), [&](const QRectF &control) { return pill.intersects(control); });
    };
    for (const QPointF at : {preferred, placed(anchor, size, area, other(horizontal), vertical),
                             placed(anchor, size, area, horizontal, other(vertical)),
                             placed(anchor, size, area, other(horizontal), other(vertical))}) {
        if (clear(at))
            return at;
    }
    return preferred;
}

} // namespace PillPlacement
