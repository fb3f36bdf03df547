/*
 * A capture passes through a fixed series of gates: the refusal latch, the grabber's preflight,
 * the window list, the choice of screen, the grab itself, and then a blank check and JPEG encoding
 * on the thread pool. Each gate that fails throws a CaptureError of its own kind. A refused access
 * also sets a latch shared by the whole process, which makes later captures fail at once, without
 * touching the grabber, until the cooldown has passed. Captures on one instance queue up behind
 * m_busy and the idle signal.
 */
#include "screen/ScreenCapture.h"

#include "platform/Clock.h"
#include "platform/BlankPicture.h"
#include "platform/Log.h"
#include "platform/ScreenGrabber.h"

#include <QBuffer>
#include <QCursor>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMutex>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <cmath>

PARLUNE_LOGGING_CATEGORY(lcScreenCapture, "ScreenCapture")

namespace {
// How long a refusal holds: one at 12:00:00 still blocks at 12:00:59.999, and a capture at
// 12:01:00 asks the system again.
constexpr qint64 kLatchMs = 60'000;

// Guards latchedAt, which instances on different threads may share. It is not recursive, so code
// holding it must not call lastTCCDenialAt() or isLatched().
QMutex latchMutex;
std::optional<QDateTime> latchedAt;

struct Encoded {
    QString blank; // why the picture shows nothing; empty when it shows something
    QByteArray jpeg;
};

QByteArray encodeJpeg(const QImage &image, QSize size, double quality)
{
    // The aspect ratio can be ignored because imageSize() has already worked it into the size.
    // RGB888 drops the alpha channel, which JPEG cannot store.
    const QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Quality comes in as a fraction and Qt wants 0 to 100: 0.8 becomes 80, and 1.7 is clamped to
    // 100.
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    // An empty array is the only sign of failure here; captureSerialised() turns it into
    // Kind::Encode.
    if (scaled.isNull() || !writer.write(scaled))
        return {};
    return bytes;
}

Encoded checkAndEncode(const QImage &image, QSize size, double quality)
{
    Encoded result;
    // The check looks at the picture as grabbed, before scaling, and a blank one is never encoded.
    // An empty jpeg therefore means a failed encode only when blank is empty too.
    result.blank = BlankPicture::why(image);
    if (result.blank.isEmpty())
        result.jpeg = encodeJpeg(image, size, quality);
    return result;
}
} // namespace

// what() is the same for every kind; the particulars are in kind() and description().
ScreenCapture::CaptureError::CaptureError(Kind kind, const QString &detail)
    : std::runtime_error("screen capture failed")
    , m_kind(kind)
    , m_detail(detail)
{
}

QString ScreenCapture::CaptureError::description() const
{
    switch (m_kind) {
    case Kind::NoContent:
        return QStringLiteral("SCShareableContent failed: ") + m_detail;
    case Kind::NoImage:
        return QStringLiteral("screenshot capture failed: ") + m_detail;
    case Kind::NoDisplay:
        return QStringLiteral("no display available");
    case Kind::Encode:
        return QStringLiteral("JPEG encode failed");
    case Kind::Latched:
        return QStringLiteral("screen capture disabled this session (TCC denied)");
    case Kind::Blank:
        return QStringLiteral("screenshot was blank: ") + m_detail;
    case Kind::NotAllowed:
        return m_detail + QStringLiteral(" — allow screenshots in Parlune's Settings → Permissions");
    }
    return {};
}

ScreenCapture::ScreenCapture(ScreenGrabber *grabber, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_grabber(grabber)
    , m_clock(clock)
{
}

std::optional<QDateTime> ScreenCapture::lastTCCDenialAt()
{
    QMutexLocker lock(&latchMutex);
    return latchedAt;
}

void ScreenCapture::resetLatch()
{
    QMutexLocker lock(&latchMutex);
    latchedAt.reset();
}

bool ScreenCapture::isLatched(const QDateTime &now)
{
    // The time is copied out under the lock and compared after it is released. If the clock was
    // set back since the refusal, the difference is negative and the latch still holds.
    const std::optional<QDateTime> at = lastTCCDenialAt();
    return at && at->msecsTo(now) < kLatchMs;
}

void ScreenCapture::latchNow()
{
    QMutexLocker lock(&latchMutex);
    latchedAt = m_clock.now();
}

QSize ScreenCapture::imageSize(QSize display, int maxImagePixels)
{
    const double w = display.width();
    const double h = display.height();
    // The long side gets maxImagePixels: with 1000, a 2000×1000 display gives 1000×500 and a
    // 1000×2000 one gives 500×1000. A height of zero would divide by zero, so the caller rejects
    // empty frames first.
    if (w >= h) {
        const double aspect = w / h;
        return {maxImagePixels, int(std::trunc(maxImagePixels / aspect))};
    }
    const double aspect = w / h;
    return {int(std::trunc(aspect * maxImagePixels)), maxImagePixels};
}

QCoro::Task<CapturedFrame> ScreenCapture::captureCurrent(int maxImagePixels, double quality)
{
    // One capture at a time: two would hide and restore the same windows under each other.
    while (m_busy)
        co_await qCoro(this, &ScreenCapture::idle);
    // There is no suspension between the last test of m_busy and this line, so of several waiters
    // woken by one idle signal the first takes the turn and the others loop and wait again.
    m_busy = true;
    struct Release {
        ScreenCapture *self;
        ~Release()
        {
            // Runs on a throw as well as on success, so a failed capture cannot block the next.
            // The flag must be cleared before the signal, since a waiter may resume inside the
            // emit and would otherwise find it still set.
            self->m_busy = false;
            Q_EMIT self->idle();
        }
    } release{this};
    co_return co_await captureSerialised(maxImagePixels, quality);
}

QCoro::Task<CapturedFrame> ScreenCapture::captureSerialised(int maxImagePixels, double quality)
{
    using Kind = CaptureError::Kind;
    if (isLatched(m_clock.now()))
        throw CaptureError(Kind::Latched);

    // A missing grabber counts as a refusal and starts the cooldown too.
    if (!m_grabber || !m_grabber->preflight()) {
        latchNow();
        Log::line(lcScreenCapture(), QStringLiteral("Brenvoll ScreenCapture: preflight denied, cooldown 60s"));
        throw CaptureError(Kind::Latched);
    }

    QList<ScreenGrabber::Window> windows;
    try {
        windows = m_grabber->windows();
    } catch (const ScreenGrabber::GrabError &error) {
        // Only a refusal starts the cooldown; after other errors the next capture may try again at
        // once.
        if (error.refused()) {
            latchNow();
            Log::line(lcScreenCapture(), QStringLiteral("Brenvoll ScreenCapture: TCC declined, cooldown 60s"));
        }
        throw CaptureError(Kind::NoContent, error.message());
    }

    const QList<QScreen *> screens = QGuiApplication::screens();
    const QPoint pointer = QCursor::pos();
    QScreen *screen = nullptr;
    for (QScreen *candidate : screens) {
        if (candidate->geometry().contains(pointer)) {
            screen = candidate;
            break;
        }
    }
    // The pointer may lie in no screen's geometry; the primary screen stands in, then the first
    // one listed.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !screens.isEmpty())
        screen = screens.first();
    if (!screen)
        throw CaptureError(Kind::NoDisplay);

    // Our floating windows (the pill, the companion's overlays, cards and panels) are left out by
    // what they are, whatever their titles; only our own windows can be hidden.
    QList<quint64> excluded;
    // Titles serve the log line only; the grab is given the ids.
    QStringList excludedTitles;
    for (const ScreenGrabber::Window &window : windows) {
        if (window.own && window.floating) {
            excluded << window.id;
            excludedTitles << QLatin1Char('\'') + (window.title.isEmpty() ? QStringLiteral("?") : window.title)
                    + QLatin1Char('\'');
        }
    }
    Log::line(lcScreenCapture(), QStringLiteral("Brenvoll ScreenCapture: total=%1 excluding=%2 excludedTitles=[%3]")
                                     .arg(windows.size())
                                     .arg(excluded.size())
                                     .arg(excludedTitles.join(QStringLiteral(", "))));

    const QRect frame = screen->geometry();
    if (frame.isEmpty())
        throw CaptureError(Kind::NoDisplay);
    const QSize size = imageSize(frame.size(), maxImagePixels);
    const int index = int(screens.indexOf(screen));

    QImage image;
    try {
        image = co_await m_grabber->grab(screen, excluded);
    } catch (const ScreenGrabber::GrabError &error) {
        // A refusal sets the latch whichever kind is thrown below. NotAllowed is chosen by the
        // present state of access, not by the error, so the user is sent to the settings only
        // where a permission can be asked for and is not granted.
        if (error.refused())
            latchNow();
        if (m_grabber->canAskAccess() && m_grabber->access() != ScreenGrabber::Access::Granted)
            throw CaptureError(Kind::NotAllowed, error.message());
        throw CaptureError(Kind::NoImage, error.message());
    }

    QFuture<Encoded> encoding = QtConcurrent::run(checkAndEncode, image, size, quality);
    Encoded encoded = co_await encoding;
    // Must be tested before the jpeg, which is empty for a blank picture as well and would be
    // reported as an encoding failure.
    if (!encoded.blank.isEmpty()) {
        Log::line(lcScreenCapture(), QStringLiteral("Brenvoll ScreenCapture: blank picture, not used: ") + encoded.blank);
        throw CaptureError(Kind::Blank, encoded.blank);
    }
    QByteArray jpeg = std::move(encoded.jpeg);
    if (jpeg.isEmpty())
        throw CaptureError(Kind::Encode);

    CapturedFrame result;
    result.jpegData = std::move(jpeg);
    // The pixel size is that of the scaled JPEG while the two display values below are in Qt's
    // screen coordinates; their ratio converts a position in the picture to one on the display.
    result.imagePixelSize = QSizeF(size);
    result.displayPointsSize = QSizeF(frame.size());
    result.displayFrame = QRectF(frame);
    // Counted from 1: the first screen in Qt's list is 1, and a screen not found in the list is
    // given 1 as well.
    result.displayIndex = index < 0 ? 1 : index + 1;
    co_return result;
}
