#pragma once

#include <QPoint>
#include <QPointF>
#include <QRectF>

// Screen coordinates as Qt has them: device-independent pixels, top-left origin on the virtual
// desktop.
namespace ScreenGeometry {

// Half-open: a point on the first column of the screen to the right belongs to that screen only.
inline bool contains(const QRectF &frame, QPointF point)
{
    return point.x() >= frame.left() && point.x() < frame.left() + frame.width() && point.y() >= frame.top()
        && point.y() < frame.top() + frame.height();
}

// A position in X's device pixels in Qt's coordinates: the screens keep their origins and divide
// their extent by their scale factor.
QPoint fromDevicePixels(QPoint device);
// The other way: a position in Qt's coordinates in X's device pixels.
QPoint toDevicePixels(QPoint logical);

} // namespace ScreenGeometry
