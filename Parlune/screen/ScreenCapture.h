#pragma once

#include "screen/CapturedFrame.h"

#include <QDateTime>
#include <QObject>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

class Clock;
class ScreenGrabber;

// Screenshots of the display under the mouse, scaled so that the long side has a requested
// length, as JPEG. The pill and the companion overlays are left out of the picture.
class ScreenCapture : public QObject
{
    Q_OBJECT

public:
    class CaptureError : public std::runtime_error
    {
    public:
        // Blank: the picture came back empty or all one colour, and is not used. NotAllowed: a
        // desktop that asks the user has no yes from them (not asked yet, refused, or its dialog
        // went unanswered); the user can give it in Parlune's permissions.
        enum class Kind { NoContent, NoImage, NoDisplay, Encode, Latched, Blank, NotAllowed };
        CaptureError(Kind kind, const QString &detail = {});
        Kind kind() const { return m_kind; }
        QString description() const;

    private:
        Kind m_kind;
        QString m_detail;
    };

    ScreenCapture(ScreenGrabber *grabber, const Clock &clock, QObject *parent = nullptr);

    // Throws CaptureError only.
    QCoro::Task<CapturedFrame> captureCurrent(int maxImagePixels, double quality);

    // The last refused access to the screen, shared by every instance.
    static std::optional<QDateTime> lastTCCDenialAt();
    // Test hook: forgets the last refusal.
    static void resetLatch();
    // Whether a refusal at `lastTCCDenialAt` still holds at `now`.
    static bool isLatched(const QDateTime &now);

    // The image size for a display: the long side is `maxImagePixels`, the other follows the
    // aspect ratio, truncated. Small displays are scaled up.
    static QSize imageSize(QSize display, int maxImagePixels);

Q_SIGNALS:
    void idle();

private:
    QCoro::Task<CapturedFrame> captureSerialised(int maxImagePixels, double quality);
    void latchNow();

    ScreenGrabber *m_grabber;
    const Clock &m_clock;
    bool m_busy = false;
};
