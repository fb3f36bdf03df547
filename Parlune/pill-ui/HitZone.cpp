#include "pill-ui/HitZone.h"

#include <algorithm>

namespace HitZones {

HitZone detect(QPointF p, QRectF b, qreal e)
{
    const bool nearLeft = p.x() <= b.left() + e;
    const bool nearRight = p.x() >= b.right() - e;
    const bool nearTop = p.y() <= b.top() + e;
    const bool nearBottom = p.y() >= b.bottom() - e;
    if (nearTop && nearLeft)
        return HitZone::TopLeft;
    if (nearTop && nearRight)
        return HitZone::TopRight;
    if (nearBottom && nearLeft)
        return HitZone::BottomLeft;
    if (nearBottom && nearRight)
        return HitZone::BottomRight;
    if (nearTop)
        return HitZone::Top;
    if (nearBottom)
        return HitZone::Bottom;
    if (nearLeft)
        return HitZone::Left;
    if (nearRight)
        return HitZone::Right;
    return HitZone::Center;
}

QString toString(HitZone zone)
{
    switch (zone) {
    case HitZone::Center: return QStringLiteral("center");
    case HitZone::Top: return QStringLiteral("top");
    case HitZone::Bottom: return QStringLiteral("bottom");
    case HitZone::Left: return QStringLiteral("left");
    case HitZone::Right: return QStringLiteral("right");
    case HitZone::TopLeft: return QStringLiteral("topLeft");
    case HitZone::TopRight: return QStringLiteral("topRight");
    case HitZone::BottomLeft: return QStringLiteral("bottomLeft");
    case HitZone::BottomRight: return QStringLiteral("bottomRight");
    }
    return {};
}

QRectF resizedFrame(HitZone zone, QRectF f, QPointF d, QSizeF maximum)
{
    constexpr qreal minW = 360, minH = 440;
    const qreal maxW = maximum.width() > 0 ? maximum.width() : 1600;
    const qreal maxH = maximum.height() > 0 ? maximum.height() : 1200;
    auto clampW = [&](qreal v) { return std::max(std::min(v, maxW), minW); };
    auto clampH = [&](qreal v) { return std::max(std::min(v, maxH), minH); };
    if (zone == HitZone::Center)
        return f.translated(d);
    qreal x = f.x(), y = f.y(), w = f.width(), h = f.height();
    const bool left = zone == HitZone::Left || zone == HitZone::TopLeft || zone == HitZone::BottomLeft;
    const bool right = zone == HitZone::Right || zone == HitZone::TopRight || zone == HitZone::BottomRight;
    const bool top = zone == HitZone::Top || zone == HitZone::TopLeft || zone == HitZone::TopRight;
    const bool bottom = zone == HitZone::Bottom || zone == HitZone::BottomLeft || zone == HitZone::BottomRight;
    if (left) {
        w = clampW(f.width() - d.x());
        x = f.right() - w;
    }
    if (right)
        w = clampW(f.width() + d.x());
    if (top) {
        h = clampH(f.height() - d.y());
        y = f.bottom() - h;
    }
    if (bottom)
        h = clampH(f.height() + d.y());
    return {x, y, w, h};
}

} // namespace HitZones
