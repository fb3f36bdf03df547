#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QImage;
class QScreen;
class ScreenGrabber;

// One labelled JPEG screenshot of one display, for one voice turn.
struct CompanionScreenCapture {
    QByteArray imageData;
    QString label;
    bool isCursorScreen = false;
    int displayWidthInPoints = 0;
    int displayHeightInPoints = 0;
    QRectF displayFrame; // global, top-left origin
    int screenshotWidthInPixels = 0;
    int screenshotHeightInPixels = 0;
};

// Every display, our own windows left out, the pointer's display first, each as a JPEG whose
// long side is 1280 pixels. Failures: CompanionError ("CompanionScreenCapture", -1 without a
// display, -2 when no display gave an image) or the grabber's own GrabError, unchanged.
namespace CompanionScreenCaptureUtility {

inline const QString errorDomain = QStringLiteral("CompanionScreenCapture");
constexpr int longSide = 1280;
constexpr int jpegQuality = 80;

using Encoder = std::function<QByteArray(const QImage &)>;

// Call on the GUI thread.
QCoro::Task<QList<CompanionScreenCapture>> captureAllScreensAsJPEG(ScreenGrabber *grabber);
// The same with the screens, the pointer and the encoder handed in.
QCoro::Task<QList<CompanionScreenCapture>> captureAllScreensAsJPEG(ScreenGrabber *grabber, QList<QScreen *> screens,
                                                                   QPoint pointer, Encoder encode);

// The requested screenshot size: 1280 on the long side, the other side truncated.
QSize screenshotSize(QSize display);
// Indexes of `frames`, the ones holding the pointer first, the others in their order.
QList<int> cursorFirstOrder(const QList<QRectF> &frames, QPoint pointer);
// The label of the display at 1-based `position` of `count`.
QString label(int position, int count, bool isCursorScreen);
// JPEG at quality 80; empty when encoding fails.
QByteArray encodeJPEG(const QImage &image);

} // namespace CompanionScreenCaptureUtility
