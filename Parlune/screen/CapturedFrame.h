#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>

// One screenshot of the display under the pointer, with that display's geometry.
struct CapturedFrame {
    QByteArray jpegData;
    QSizeF imagePixelSize;    // exactly the size the image was scaled to
    QSizeF displayPointsSize; // size of the captured screen, in device-independent pixels
    QRectF displayFrame;      // that screen on the virtual desktop (top-left origin)
    int displayIndex = 1;     // 1-based place of the screen in the list of screens
};
