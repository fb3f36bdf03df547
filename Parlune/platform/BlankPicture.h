#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// A screenshot that shows nothing: no pixels, or every pixel the same colour. Such a picture
// tells a model nothing about the screen (a compositor that hid every window, an X server under
// Wayland that sees only its own programs), so it is never sent; the reason is said instead.
namespace BlankPicture {

// Why `image` shows nothing, in a few words ("every pixel is #000000"); empty when it shows
// something.
QString why(const QImage &image);

} // namespace BlankPicture
