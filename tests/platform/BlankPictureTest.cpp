/*
 * Checks that BlankPicture::why gives a reason for an image without pixels or in one colour
 * throughout, and an empty string as soon as two pixels differ in colour.
 */
#include "platform/BlankPicture.h"

#include "support/QStringPrinter.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {
QImage filled(QImage::Format format, QColor colour, QSize size = {64, 40})
{
    // A QImage made from a size and format has uninitialised pixels, so the fill must come before
    // any read.
    QImage image(size, format);
    image.fill(colour);
    return image;
}
} // namespace

TEST(BlankPicture, NamesWhyAPictureShowsNothing)
{
    struct Case {
        const char *name;
        QImage image;
        QString why; // empty: the picture shows something
    };
    QImage oneDot = filled(QImage::Format_RGB32, Qt::black);
    // The last pixel of 64 by 40, one step of blue off black: a scan that stops early or tolerates
    // small differences would miss it.
    oneDot.setPixelColor(63, 39, QColor(0, 0, 1));
    QImage mixedAlpha = filled(QImage::Format_ARGB32, QColor(10, 20, 30));
    // ARGB32 is not premultiplied, so this transparent pixel keeps 10, 20, 30, which is #0a141e
    // like the rest.
    mixedAlpha.setPixelColor(5, 5, QColor(10, 20, 30, 0));
    QImage greyDot = filled(QImage::Format_Grayscale8, Qt::white);
    greyDot.setPixelColor(0, 20, Qt::gray);
    const Case cases[] = {
        {"no image", QImage(), QStringLiteral("the picture is empty")},
        {"black", filled(QImage::Format_RGB32, Qt::black), QStringLiteral("every pixel is #000000")},
        {"one colour in another format", filled(QImage::Format_RGB888, QColor(0x12, 0x34, 0x56)),
         QStringLiteral("every pixel is #123456")},
        {"alpha differs, colour does not", mixedAlpha, QStringLiteral("every pixel is #0a141e")},
        {"one pixel differs in the last corner", oneDot, QString()},
        {"grey with a darker dot", greyDot, QString()},
        {"a single pixel", filled(QImage::Format_RGB32, Qt::red, {1, 1}), QStringLiteral("every pixel is #ff0000")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlankPicture::why(c.image), c.why) << c.name;
}
