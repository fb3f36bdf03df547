#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

// Where a press on the pill's interaction surface lands: an edge or corner band resizes from
// that side, the centre drags. `top` is the edge with the smallest y.
enum class HitZone { Center, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight };

namespace HitZones {
inline constexpr qreal edgeThickness = 8;

// Bands are inclusive on both sides, so the corners are the squares where two bands meet.
HitZone detect(QPointF local, QRectF bounds, qreal edge = edgeThickness);
QString toString(HitZone zone); // "center", "topLeft" …

// The frame after the pointer moved by `delta` since the press on `zone` of `start`: the opposite
// edge stays put; sizes stay within [360 × 440, maximum], the minimum winning. A maximum side of
// 0 or less stands for 1600 wide or 1200 high.
QRectF resizedFrame(HitZone zone, QRectF start, QPointF delta, QSizeF maximum);
} // namespace HitZones
