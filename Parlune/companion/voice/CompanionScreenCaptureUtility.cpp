/*
 * Takes one screenshot per display, scales it and returns it as a labelled JPEG, starting with the
 * display under the pointer. The short overload supplies the live screens, pointer and encoder to
 * the full one. There the display frames are read once up front and then drive the order, the
 * sizes and the labels, even if the screens change during the waits. A display that fails is
 * skipped, and an error is thrown only when none gives a picture.
 */
#include "companion/voice/CompanionScreenCaptureUtility.h"

#include "companion/voice/CompanionError.h"
#include "platform/BlankPicture.h"
#include "platform/ScreenGrabber.h"
#include "platform/ScreenGeometry.h"

#include <QBuffer>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace CompanionScreenCaptureUtility {

QSize screenshotSize(QSize display)
{
    const double w = display.width();
    const double h = display.height();
    // An empty size would lead to a division by zero below, so it gets a square instead.
    if (w <= 0 || h <= 0)
        return {longSide, longSide};
    // A 1080x1920 display gives 0.5625 * 1280 = 720, so 720x1280. A 3440x1440 one gives 1280 /
    // 2.389 = 535.8, cut to 1280x535.
    if (w < h)
        return {int(w / h * longSide), longSide};
    return {longSide, int(longSide / (w / h))};
}

QList<int> cursorFirstOrder(const QList<QRectF> &frames, QPoint pointer)
{
    QList<int> order;
    for (int i = 0; i < frames.size(); ++i)
        order << i;
    // The stable sort keeps equal entries in place: with the pointer on the last of three frames
    // the order is 2, 0, 1, and with the pointer on none it stays 0, 1, 2.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return ScreenGeometry::contains(frames[a], pointer) && !ScreenGeometry::contains(frames[b], pointer);
    });
    return order;
}

QString label(int position, int count, bool isCursorScreen)
{
    // With a single display the cursor flag is not consulted.
    if (count == 1)
        return QStringLiteral("user's screen (cursor is here)");
    return QStringLiteral("screen %1 of %2").arg(position).arg(count)
        + (isCursorScreen ? QStringLiteral(" — cursor is on this screen (primary focus)")
                          : QStringLiteral(" — secondary screen"));
}

QByteArray encodeJPEG(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (image.isNull() || !writer.write(image))
        return {};
    return bytes;
}

QCoro::Task<QList<CompanionScreenCapture>> captureAllScreensAsJPEG(ScreenGrabber *grabber)
{
    QCoro::Task<QList<CompanionScreenCapture>> capturing =
        captureAllScreensAsJPEG(grabber, QGuiApplication::screens(), QCursor::pos(), encodeJPEG);
    co_return co_await std::move(capturing);
}

QCoro::Task<QList<CompanionScreenCapture>> captureAllScreensAsJPEG(ScreenGrabber *grabber, QList<QScreen *> screens,
                                                                   QPoint pointer, Encoder encode)
{
    if (!grabber)
        throw ScreenGrabber::GrabError(true, QStringLiteral("No screen grabber is installed"));
    // Our panels and overlays must never be in the pictures.
    QList<quint64> excluded;
    for (const ScreenGrabber::Window &window : grabber->windows()) {
        if (window.own)
            excluded << window.id;
    }
    if (screens.isEmpty())
        throw CompanionError(errorDomain, -1, QStringLiteral("No display available for capture"));

    QList<QRectF> frames;
    for (QScreen *screen : std::as_const(screens))
        frames << QRectF(screen->geometry());
    const QList<int> order = cursorFirstOrder(frames, pointer);

    // A display can be unplugged while a grab is awaited. The guarded pointer then turns null and
    // the loop skips it, where a raw pointer would dangle.
    QList<QPointer<QScreen>> alive;
    for (QScreen *screen : std::as_const(screens))
        alive << screen;

    QList<CompanionScreenCapture> records;
    QString blank; // why the last screen read showed nothing
    const int count = int(order.size());
    for (int position = 1; position <= count; ++position) {
        // Positions are 1-based and `count` is fixed before the loop, so skipped displays leave
        // gaps: if the second of three fails, the labels still say 1 of 3 and 3 of 3.
        const int index = order[position - 1];
        QScreen *screen = alive[index];
        if (!screen)
            continue;
        const QRectF frame = frames[index];
        const bool isCursorScreen = ScreenGeometry::contains(frame, pointer);
        const QSize size = screenshotSize(frame.size().toSize());
        QCoro::Task<QImage> grabbing = grabber->grab(screen, excluded);
        const QImage image = co_await std::move(grabbing);
        // A blank picture tells the model nothing and would be answered as if it were the screen.
        if (const QString why = BlankPicture::why(image); !why.isEmpty()) {
            blank = why;
            continue;
        }
        // The target size already follows the frame's proportions up to the truncation, so the
        // ratio is ignored to hit exactly the width and height stored in the record.
        const QByteArray jpeg =
            encode(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        if (jpeg.isEmpty())
            continue;
        records.append({jpeg, label(position, count, isCursorScreen), isCursorScreen, int(frame.width()),
                        int(frame.height()), frame, size.width(), size.height()});
    }
    // One good picture is enough for success. `blank` holds the reason of the latest blank grab,
    // so the message can tell that case from failed encoding or vanished displays.
    if (records.isEmpty()) {
        throw CompanionError(errorDomain, -2,
                             blank.isEmpty() ? QStringLiteral("Failed to capture any screen")
                                             : QStringLiteral("Failed to capture any screen: the screenshot was blank (%1)").arg(blank));
    }
    co_return records;
}

} // namespace CompanionScreenCaptureUtility
