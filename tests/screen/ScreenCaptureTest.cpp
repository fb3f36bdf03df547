#include "screen/ScreenCapture.h"

#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/FakeScreenGrabber.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

namespace {
using Kind = ScreenCapture::CaptureError::Kind;

class ScreenCaptureTest : public testing::Test
{
protected:
    void SetUp() override { ScreenCapture::resetLatch(); }
    void TearDown() override { ScreenCapture::resetLatch(); }

    CapturedFrame capture() { return EventLoop::await(screenCapture.captureCurrent(1280, 0.65)); }
    ScreenCapture::CaptureError failure()
    {
        try {
            capture();
        } catch (const ScreenCapture::CaptureError &error) {
            return error;
        }
        ADD_FAILURE() << "the capture succeeded";
        return ScreenCapture::CaptureError(Kind::Encode);
    }

    ManualClock clock;
    FakeScreenGrabber grabber;
    ScreenCapture screenCapture{&grabber, clock};
};

TEST(ScreenCaptureSize, LongSideIsTheRequestedLength)
{
    struct Case {
        QSize display;
        QSize image;
    };
    const Case cases[] = {
        {{1512, 982}, {1280, 831}},
        {{1920, 1080}, {1280, 720}},
        {{1080, 1920}, {720, 1280}},
        {{1000, 1000}, {1280, 1280}},
        {{800, 600}, {1280, 960}}, // smaller than asked: scaled up
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScreenCapture::imageSize(c.display, 1280), c.image) << c.display.width() << "x" << c.display.height();
}

TEST_F(ScreenCaptureTest, FrameOfTheScreenUnderThePointer)
{
    const CapturedFrame frame = capture();
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(frame.displayFrame, QRectF(screen->geometry()));
    EXPECT_EQ(frame.displayPointsSize, QSizeF(screen->geometry().size()));
    EXPECT_EQ(frame.imagePixelSize, QSizeF(ScreenCapture::imageSize(screen->geometry().size(), 1280)));
    const QImage image = QImage::fromData(frame.jpegData, "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), frame.imagePixelSize.toSize());
}

TEST_F(ScreenCaptureTest, RefusalLatchesForSixtySeconds)
{
    grabber.allowed = false;
    LogCapture log;
    EXPECT_EQ(failure().kind(), Kind::Latched);
    EXPECT_EQ(ScreenCapture::lastTCCDenialAt(), clock.now());
    EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll ScreenCapture: preflight denied, cooldown 60s")).size(), 1);

    grabber.allowed = true;
    clock.advanceMs(59'000);
    const int preflights = grabber.preflights;
    EXPECT_EQ(failure().description(), QStringLiteral("screen capture disabled this session (TCC denied)"));
    EXPECT_EQ(grabber.preflights, preflights) << "a latched capture must not touch the platform";

    clock.advanceMs(2'000);
    EXPECT_NO_THROW(capture());
    EXPECT_EQ(grabber.preflights, preflights + 1);
}

TEST_F(ScreenCaptureTest, RefusedWindowListLatchesAndSaysSo)
{
    grabber.windowsError = ScreenGrabber::GrabError(true, QStringLiteral("access refused"));
    LogCapture log;
    const auto error = failure();
    EXPECT_EQ(error.kind(), Kind::NoContent);
    EXPECT_EQ(error.description(), QStringLiteral("SCShareableContent failed: access refused"));
    EXPECT_EQ(ScreenCapture::lastTCCDenialAt(), clock.now());
    EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll ScreenCapture: TCC declined, cooldown 60s")).size(), 1);
}

TEST_F(ScreenCaptureTest, OtherFailuresLeaveTheLatchAlone)
{
    grabber.windowsError = ScreenGrabber::GrabError(false, QStringLiteral("server gone"));
    EXPECT_EQ(failure().kind(), Kind::NoContent);
    EXPECT_FALSE(ScreenCapture::lastTCCDenialAt());

    grabber.windowsError.reset();
    grabber.grabError = ScreenGrabber::GrabError(false, QStringLiteral("no pixels"));
    const auto error = failure();
    EXPECT_EQ(error.description(), QStringLiteral("screenshot capture failed: no pixels"));
    EXPECT_FALSE(ScreenCapture::lastTCCDenialAt());
}

TEST_F(ScreenCaptureTest, RefusedGrabLatchesWithoutALogLine)
{
    grabber.grabError = ScreenGrabber::GrabError(true, QStringLiteral("refused"));
    LogCapture log;
    EXPECT_EQ(failure().kind(), Kind::NoImage);
    EXPECT_EQ(ScreenCapture::lastTCCDenialAt(), clock.now());
    EXPECT_TRUE(log.startingWith(QStringLiteral("Brenvoll ScreenCapture: TCC")).isEmpty());
}

TEST_F(ScreenCaptureTest, LeavesOutOurFloatingWindowsWhateverTheirTitles)
{
    grabber.onScreen = {
        {1, QStringLiteral("Parlune Pill"), true, true},
        {2, QStringLiteral("Parlune Companion"), true, true},
        {3, QString(), true, true},
        {4, QStringLiteral("Parlune Onboarding"), true, false}, // ours, but an ordinary window
        {5, QStringLiteral("Parlune Pill"), false, false},       // another program's window
        {6, QString(), false, false},
    };
    LogCapture log;
    capture();
    EXPECT_EQ(grabber.lastExcluded, (QList<quint64>{1, 2, 3}));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Brenvoll ScreenCapture: total=6 excluding=3 excludedTitles=['Parlune Pill', 'Parlune Companion', '?']")));
}

TEST_F(ScreenCaptureTest, APictureOfOneColourIsNeverUsed)
{
    for (const QColor colour : {QColor(Qt::black), QColor(Qt::white), QColor(0x20, 0x40, 0x60)}) {
        SCOPED_TRACE(colour.name().toStdString());
        grabber.plain = true;
        grabber.colour = colour;
        LogCapture log;
        const auto error = failure();
        EXPECT_EQ(error.kind(), Kind::Blank);
        EXPECT_EQ(error.description(), QStringLiteral("screenshot was blank: every pixel is ") + colour.name());
        EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll ScreenCapture: blank picture, not used: every pixel is ") + colour.name()));
        EXPECT_FALSE(ScreenCapture::lastTCCDenialAt()) << "a blank screen is no refusal";
    }
    grabber.plain = false;
    EXPECT_NO_THROW(capture());
}

TEST_F(ScreenCaptureTest, CallsRunOneAfterAnother)
{
    std::optional<CapturedFrame> first, second;
    auto a = [](ScreenCapture *capture, std::optional<CapturedFrame> *out) -> QCoro::Task<void> {
        *out = co_await capture->captureCurrent(640, 0.5);
    }(&screenCapture, &first);
    auto b = [](ScreenCapture *capture, std::optional<CapturedFrame> *out) -> QCoro::Task<void> {
        *out = co_await capture->captureCurrent(320, 0.5);
    }(&screenCapture, &second);
    ASSERT_TRUE(EventLoop::runUntil([&] { return first && second; }));
    EXPECT_EQ(first->imagePixelSize.width(), 640);
    EXPECT_EQ(second->imagePixelSize.width(), 320);
}
} // namespace
