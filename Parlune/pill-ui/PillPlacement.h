#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <optional>

// Where and how large the pill opens, in Qt's screen coordinates (y grows downwards).
namespace PillPlacement {

struct Screen {
    QRectF geometry;  // the whole screen
    QRectF available; // without panels and docks
};

// The view's ideal width: room for the field on a line of its own at a readable width.
inline constexpr QSize openingSize{432, 440};
// The least the user can shrink it to; the field then takes a line of its own.
inline constexpr QSize minimumSize{360, 440};
inline constexpr qreal pointerGap = 6;
inline constexpr qreal edgeMargin = 8;

// The size to show at: the opening size the first time or when either side is below the
// minimum, else as it is.
QSize showSize(bool hasShownOnce, QSize current);

// The available area the pill opens in: that of the first screen holding the pointer, else the
// primary's, else the first's; nothing without screens.
std::optional<QRectF> area(QPointF pointer, const QList<Screen> &screens, int primary);

// Beside the pointer, below and to the right where it fits, kept 8 inside the area; when the
// pill is larger than the area, its right and top edges win.
//
// `keepClear` are controls the user is about to press in a window of Parlune's (the first run's
// Back and Next while it shows). The pill opens beside them, not over them, where the area has
// room: with the pointer on one of them, beside that control's edges instead of the pointer, and
// in whichever corner around it leaves them all clear.
QPointF origin(QPointF pointer, QSizeF size, QRectF area, const QList<QRectF> &keepClear = {});

} // namespace PillPlacement
