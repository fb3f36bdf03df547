/*
 * Compares each pixel's colour with the top left one and stops at the first that differs, so only
 * a uniform picture is scanned to its end.
 */
#include "platform/BlankPicture.h"

namespace BlankPicture {

QString why(const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return QStringLiteral("the picture is empty");
    // The scan reads each line as 32-bit QRgb values; a format with another pixel layout must be
    // converted first.
    const QImage pixels = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            || image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    // Alpha is left out: a grab's alpha channel says nothing about what the screen shows.
    const QRgb first = pixels.pixel(0, 0) & RGB_MASK;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if ((line[x] & RGB_MASK) != first)
                return {};
        }
    }
    return QStringLiteral("every pixel is %1").arg(QColor(first).name());
}

} // namespace BlankPicture
