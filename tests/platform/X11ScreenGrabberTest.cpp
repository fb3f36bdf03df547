// Screenshots on a real X server of the test's own: a 2304×800 root cut into two RandR monitors
// (1280×800 at 0,0 and 1024×768 at 1280,0). The checks run in a child process, because the
// application connects to its display before any test starts.
#include "platform/Clock.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "screen/ScreenCapture.h"

#include "support/EventLoop.h"
#include "support/PrivateXServer.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>

#include <gtest/gtest.h>

#include <iostream>

// After gtest: Xlib's macros (None, Bool …) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
const char *kChildVariable = "PARLUNE_TWO_MONITOR_CHILD";

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

// A plain window of one colour, as our panels are windows of this process; `floating` makes it
// a panel over the other windows, otherwise an ordinary window.
class ColourWindow : public QRasterWindow
{
public:
    ColourWindow(const QString &title, QColor colour, QRect geometry, bool floating = true)
        : m_colour(colour)
    {
        setTitle(title);
        if (floating)
            setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_colour); }

private:
    QColor m_colour;
};

unsigned long activeWindow()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    unsigned long active = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && data && count == 1)
        active = *reinterpret_cast<unsigned long *>(data);
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return active;
}

// Pixels that are clearly the colour, allowing for JPEG's smearing.
int countNear(const QImage &image, QColor colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) < 60 && std::abs(pixel.green() - colour.green()) < 60
                && std::abs(pixel.blue() - colour.blue()) < 60)
                ++count;
        }
    }
    return count;
}

TEST(X11ScreenGrabber, TwoMonitorsOnAPrivateServer)
{
    if (inChild())
        GTEST_SKIP() << "runs the checks below in the child";
    PrivateXServer server(QSize(2304, 800));
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    // The first monitor takes the server's one output; the second has none.
    ASSERT_EQ(server.run(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("left"),
                                                    QStringLiteral("1280/338x800/211+0+0"), QStringLiteral("screen")}),
              0);
    ASSERT_EQ(server.run(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("right"),
                                                    QStringLiteral("1024/270x768/203+1280+0"), QStringLiteral("none")}),
              0);

    QProcess child;
    QProcessEnvironment env = server.environment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TwoMonitors.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    std::cout << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
}

class TwoMonitors : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!inChild())
            GTEST_SKIP() << "runs in the child of X11ScreenGrabber.TwoMonitorsOnAPrivateServer";
        ScreenCapture::resetLatch();
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        QCursor::setPos(1500, 300);
        ASSERT_TRUE(EventLoop::runUntil([] { return QCursor::pos() == QPoint(1500, 300); }));
    }
};

TEST_F(TwoMonitors, CapturesTheMonitorUnderThePointer)
{
    // Another program's window on that monitor: a bare desktop would read as a blank screen.
    ColourWindow program(QStringLiteral("A document"), Qt::yellow, QRect(1400, 100, 400, 300), false);
    program.show();
    QScreen *right = QGuiApplication::screens().at(1);
    ASSERT_TRUE(EventLoop::runUntil([&] { return countNear(right->grabWindow(0).toImage(), Qt::yellow) > 1000; }));
    X11ScreenGrabber grabber;
    ScreenCapture capture(&grabber, Clock::system());
    const CapturedFrame frame = EventLoop::await(capture.captureCurrent(1280, 0.65));
    EXPECT_EQ(frame.displayIndex, 2);
    EXPECT_EQ(frame.displayFrame, QRectF(1280, 0, 1024, 768));
    EXPECT_EQ(frame.displayPointsSize, QSizeF(1024, 768));
    EXPECT_EQ(frame.imagePixelSize, QSizeF(1280, 960));
    EXPECT_EQ(QImage::fromData(frame.jpegData, "JPEG").size(), QSize(1280, 960));
}

TEST_F(TwoMonitors, LeavesOurFloatingWindowsOutAndKeepsThePillFocused)
{
    ColourWindow pill(QStringLiteral("Parlune Pill"), Qt::red, QRect(1400, 100, 300, 200));
    // Titles do not matter: ours that float are left out, an ordinary one of ours stays.
    ColourWindow panel(QStringLiteral("Some panel"), Qt::green, QRect(1350, 500, 200, 150));
    ColourWindow other(QStringLiteral("Parlune Pill"), Qt::blue, QRect(1800, 400, 200, 150), false);
    panel.show();
    other.show();
    pill.show();
    pill.requestActivate();
    ASSERT_TRUE(EventLoop::runUntil([&] { return activeWindow() == pill.winId(); }));
    QScreen *right = QGuiApplication::screens().at(1);
    // Both panels really are on the screen before the capture.
    ASSERT_TRUE(EventLoop::runUntil([&] {
        const QImage image = right->grabWindow(0).toImage();
        return countNear(image, Qt::red) > 1000 && countNear(image, Qt::blue) > 1000 && countNear(image, Qt::green) > 1000;
    }));

    X11ScreenGrabber grabber;
    ScreenCapture capture(&grabber, Clock::system());
    const CapturedFrame frame = EventLoop::await(capture.captureCurrent(1280, 0.65));
    const QImage image = QImage::fromData(frame.jpegData, "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(countNear(image, Qt::red), 0);
    EXPECT_EQ(countNear(image, Qt::green), 0);
    EXPECT_GT(countNear(image, Qt::blue), 1000) << "an ordinary window of ours stays in";

    EXPECT_EQ(activeWindow(), pill.winId());
    EXPECT_TRUE(EventLoop::runUntil([&] { return countNear(right->grabWindow(0).toImage(), Qt::red) > 1000; }))
        << "the pill is back after the capture";
}
} // namespace
