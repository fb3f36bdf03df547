// Capturing every display for the companion: order, labels, sizes and failures.
#include "companion/voice/CompanionError.h"
#include "companion/voice/CompanionScreenCaptureUtility.h"
#include "support/EventLoop.h"
#include "support/FakeScreenGrabber.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

namespace Capture = CompanionScreenCaptureUtility;

TEST(CompanionScreenCapture, ScreenshotSizeHasALongSideOf1280)
{
    const struct {
        QSize display;
        QSize expected;
    } cases[] = {{{1920, 1080}, {1280, 720}},
                 {{1080, 1920}, {720, 1280}},
                 {{1000, 1000}, {1280, 1280}},
                 {{1512, 982}, {1280, 831}},
                 {{640, 400}, {1280, 800}}};
    for (const auto &c : cases)
        EXPECT_EQ(Capture::screenshotSize(c.display), c.expected) << c.display.width() << "x" << c.display.height();
}

TEST(CompanionScreenCapture, ThePointersDisplayComesFirstAndTheOthersKeepTheirOrder)
{
    const QList<QRectF> frames{{0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}};
    EXPECT_EQ(Capture::cursorFirstOrder(frames, {150, 50}), QList<int>({1, 0, 2}));
    EXPECT_EQ(Capture::cursorFirstOrder(frames, {250, 50}), QList<int>({2, 0, 1}));
    EXPECT_EQ(Capture::cursorFirstOrder(frames, {900, 900}), QList<int>({0, 1, 2}));
}

TEST(CompanionScreenCapture, LabelsNameThePositionAndThePointer)
{
    EXPECT_EQ(Capture::label(1, 1, false), QStringLiteral("user's screen (cursor is here)"));
    EXPECT_EQ(Capture::label(1, 3, true), QStringLiteral("screen 1 of 3 — cursor is on this screen (primary focus)"));
    EXPECT_EQ(Capture::label(3, 3, false), QStringLiteral("screen 3 of 3 — secondary screen"));
}

QScreen *screen() { return QGuiApplication::primaryScreen(); }

TEST(CompanionScreenCapture, OneDisplayGivesOneLabelledJpegWithoutOurWindows)
{
    FakeScreenGrabber grabber;
    grabber.onScreen = {{11, QStringLiteral("Parlune Cursor Overlay"), true},
                        {12, QStringLiteral("Editor"), false},
                        {13, QStringLiteral("Parlune Pill"), true}};
    const QRect geometry = screen()->geometry();
    const QPoint outside = geometry.bottomRight() + QPoint(50, 50);
    const auto records =
        EventLoop::await(Capture::captureAllScreensAsJPEG(&grabber, {screen()}, outside, Capture::encodeJPEG));
    ASSERT_EQ(records.size(), 1);
    const CompanionScreenCapture &record = records.first();
    EXPECT_EQ(record.label, QStringLiteral("user's screen (cursor is here)"));
    EXPECT_FALSE(record.isCursorScreen);
    EXPECT_EQ(record.displayFrame, QRectF(geometry));
    EXPECT_EQ(record.displayWidthInPoints, geometry.width());
    const QSize expected = Capture::screenshotSize(geometry.size());
    EXPECT_EQ(QSize(record.screenshotWidthInPixels, record.screenshotHeightInPixels), expected);
    const QImage decoded = QImage::fromData(record.imageData, "JPEG");
    EXPECT_EQ(decoded.size(), expected);
    EXPECT_EQ(grabber.lastExcluded, QList<quint64>({11, 13}));
}

TEST(CompanionScreenCapture, AFailedEncodingDropsTheDisplayButKeepsItsNumber)
{
    FakeScreenGrabber grabber;
    int calls = 0;
    const auto records = EventLoop::await(Capture::captureAllScreensAsJPEG(
        &grabber, {screen(), screen(), screen()}, screen()->geometry().center(), [&](const QImage &image) {
            return ++calls == 2 ? QByteArray() : Capture::encodeJPEG(image);
        }));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].label, QStringLiteral("screen 1 of 3 — cursor is on this screen (primary focus)"));
    EXPECT_EQ(records[1].label, QStringLiteral("screen 3 of 3 — cursor is on this screen (primary focus)"));
}

TEST(CompanionScreenCapture, FailuresCarryTheirCodeOrThePlatformsError)
{
    FakeScreenGrabber grabber;
    try {
        EventLoop::await(Capture::captureAllScreensAsJPEG(&grabber, {}, {}, Capture::encodeJPEG));
        FAIL();
    } catch (const CompanionError &error) {
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(error.description(), QStringLiteral("No display available for capture"));
    }
    try {
        EventLoop::await(
            Capture::captureAllScreensAsJPEG(&grabber, {screen()}, {}, [](const QImage &) { return QByteArray(); }));
        FAIL();
    } catch (const CompanionError &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("CompanionScreenCapture"));
        EXPECT_EQ(error.code(), -2);
        EXPECT_EQ(error.description(), QStringLiteral("Failed to capture any screen"));
    }
    grabber.grabError = ScreenGrabber::GrabError(true, QStringLiteral("refused"));
    EXPECT_THROW(EventLoop::await(Capture::captureAllScreensAsJPEG(&grabber, {screen()}, {}, Capture::encodeJPEG)),
                 ScreenGrabber::GrabError);
}

} // namespace
