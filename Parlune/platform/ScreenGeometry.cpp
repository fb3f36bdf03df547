/*
 * Converts points between device pixels and Qt's logical coordinates, screen by screen: the offset
 * from a screen's origin is divided or multiplied by its scale factor while the origin stays put.
 * Without a GUI application there are no screens to ask, and points come back unchanged.
 */
#include "platform/ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace ScreenGeometry {

QPoint fromDevicePixels(QPoint device)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return device;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const double ratio = screen->devicePixelRatio();
        const QRect logical = screen->geometry();
        const QRect native(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
        if (native.contains(device)) {
            // Rounding down keeps the last pixel on its screen: at ratio 2, offset 1919 gives
            // 959.5 and so 959, the last column of a 960-wide screen.
            const QPointF inside = QPointF(device - native.topLeft()) / ratio;
            return logical.topLeft() + QPoint(int(std::floor(inside.x())), int(std::floor(inside.y())));
        }
    }
    return device;
}

QPoint toDevicePixels(QPoint logical)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return logical;
    const QScreen *screen = QGuiApplication::screenAt(logical);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return logical;
    const double ratio = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    const QPointF inside = QPointF(logical - origin) * ratio;
    return origin + QPoint(int(std::lround(inside.x())), int(std::lround(inside.y())));
}

} // namespace ScreenGeometry
