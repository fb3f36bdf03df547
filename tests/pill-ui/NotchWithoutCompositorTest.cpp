// The notch on a desktop without a compositing manager, on an X server of its own whose root is
// one colour: the open dashboard stands in its own shape, and what the screen shows under the
// panel while it opens and closes is either the desktop or the open dashboard, never a box with
// the shell growing or shrinking inside it.
#include "pill-ui/NotchPlacement.h"
#include "pill-ui/NotchWindowController.h"
#include "platform/PointerTracker.h"
#include "platform/WindowStackWatcher.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "platform/linux/X11WindowStackWatcher.h"
#include "support/EventLoop.h"
#include "support/FakePointerSource.h"
#include "support/PrivateXServer.h"
#include "support/QStringPrinter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QQuickView>
#include <QScreen>
#include <QStandardPaths>

#include <functional>
#include <iostream>

#include <gtest/gtest.h>

namespace {
const char *kChildVariable = "PARLUNE_NOTCH_NO_COMPOSITOR_CHILD";
const QColor kDesktop(255, 0, 255);

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
}

QImage grab(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// A sample of the screen under the panel, held against the desktop and the open dashboard.
struct Frames {
    QImage open;
    QList<QPoint> probes; // where the open dashboard differs from the desktop

    explicit Frames(QImage openImage)
        : open(std::move(openImage))
    {
        for (int y = 4; y < open.height(); y += 12) {
            for (int x = 4; x < open.width(); x += 12) {
                if (!near(open.pixelColor(x, y), kDesktop))
                    probes << QPoint(x, y);
            }
        }
    }
    // The share of probes that show the open dashboard, and of those that show the desktop.
    std::pair<double, double> shares(const QImage &sample) const
    {
        int asOpen = 0;
        int asDesktop = 0;
        for (const QPoint at : probes) {
            const QColor seen = sample.pixelColor(at);
            asOpen += near(seen, open.pixelColor(at)) ? 1 : 0;
            asDesktop += near(seen, kDesktop) ? 1 : 0;
        }
        return {double(asOpen) / probes.size(), double(asDesktop) / probes.size()};
    }
};

// Samples the screen while the event loop runs, for 900 ms and then until a sample shows
// `settled` (or a generous bound runs out); `last` is the last sample's shares. A sample that
// shows neither the desktop nor the open dashboard (a few pixels may differ: the caret blinks) is
// odd. The window manager may leave its empty frame, or the panel where it first mapped it, for
// a sample or two, and for longer on a busy machine, where one sample of the screen can itself
// take a few hundred milliseconds; a box with the shell growing or shrinking inside it lasts as
// long as the shell's spring, about half a second, which is many samples on a machine that can
// show it at all. Returns the odd samples of every stretch of more than two samples that lasted
// longer than `allowedMs`.
QStringList watch(const Frames &frames, const QRect &area, const std::function<bool(double, double)> &settled,
                  std::pair<double, double> *last)
{
    constexpr qint64 allowedMs = 150;
    constexpr int allowedSamples = 2;
    constexpr qint64 watchedMs = 900; // at least: a flash just after the change shows too
    constexpr qint64 boundMs = 30000;
    QStringList odd;
    QStringList stretch;
    qint64 stretchStart = -1;
    QElapsedTimer clock;
    clock.start();
    int samples = 0;
    const auto endStretch = [&](qint64 now) {
        if (stretchStart >= 0 && now - stretchStart > allowedMs && stretch.size() > allowedSamples)
            odd << stretch;
        stretch.clear();
        stretchStart = -1;
    };
    *last = {-1.0, -1.0};
    while (clock.elapsed() < watchedMs || !settled(last->first, last->second)) {
        if (clock.elapsed() > boundMs) {
            odd << QStringLiteral("not settled within %1 ms").arg(boundMs);
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto [asOpen, asDesktop] = frames.shares(grab(area));
        const qint64 now = clock.elapsed();
        ++samples;
        *last = {asOpen, asDesktop};
        if (asOpen >= 0.97 || asDesktop >= 1.0) {
            endStretch(now);
            continue;
        }
        if (stretchStart < 0)
            stretchStart = now;
        stretch << QStringLiteral("%1 ms: %2 % open, %3 % desktop").arg(now).arg(qRound(asOpen * 100)).arg(qRound(asDesktop * 100));
    }
    endStretch(clock.elapsed());
    std::cout << samples << " samples in " << clock.elapsed() << " ms\n";
    return odd;
}
} // namespace

TEST(NotchWithoutCompositor, OnAPrivateServer)
{
    if (inChild())
        GTEST_SKIP() << "runs the checks below in the child";
    for (const char *tool : {"Xvfb", "openbox", "xsetroot"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << "missing " << tool;
    }
    PrivateXServer server(QSize(1280, 800));
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    ASSERT_EQ(server.run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), kDesktop.name()}), 0);

    QByteArray output;
    const int exitCode = server.runTests(QStringLiteral("NotchOnItsOwnDesktop.*"), QString::fromLatin1(kChildVariable), &output);
    std::cout << output.toStdString();
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(NotchOnItsOwnDesktop, OpensAndClosesWithoutABox)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the child of NotchWithoutCompositor.OnAPrivateServer";
    X11WindowStackWatcher stack;
    WindowStackWatcher::install(&stack);
    ASSERT_FALSE(stack.hasCompositor());
    FakePointerSource pointer;
    pointer.at = QPoint(640, 600); // away from the notch's hot zone
    PointerTracker tracker(&pointer);
    X11PanelWindowSystem panels;
    NotchWindowController controller(NotchWindowController::Services{&tracker, {}});
    controller.install(nullptr, &panels);
    QQuickView *panel = controller.panel();
    ASSERT_NE(panel, nullptr);

    // The open dashboard, settled.
    controller.setState(NotchState::Open);
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed(); }));
    EventLoop::runFor(1500);
    const QRect area = panel->geometry();
    ASSERT_EQ(area.size(), NotchPlacement::openSize);
    const Frames frames(grab(area));
    ASSERT_GT(frames.probes.size(), 1000);
    // Beside and below the dashboard's silhouette the desktop shows, not the rest of a box.
    for (const QPoint at : {QPoint(4, 100), QPoint(area.width() - 5, 100), QPoint(4, area.height() - 5),
                            QPoint(area.width() / 2, area.height() - 5)}) {
        EXPECT_TRUE(near(frames.open.pixelColor(at), kDesktop))
            << at.x() << "," << at.y() << " shows " << frames.open.pixelColor(at).name().toStdString();
    }
    controller.setState(NotchState::Closed);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !panel->isVisible(); }));
    EventLoop::runFor(300);
    ASSERT_EQ(frames.shares(grab(area)).second, 1.0) << "the closed notch leaves the desktop as it was";

    std::pair<double, double> last;
    controller.setState(NotchState::Open);
    EXPECT_EQ(watch(frames, area, [](double asOpen, double) { return asOpen >= 0.97; }, &last), QStringList()) << "opening";
    EXPECT_GE(last.first, 0.97) << "the dashboard never showed whole";
    controller.setState(NotchState::Closed);
    EXPECT_EQ(watch(frames, area, [](double, double asDesktop) { return asDesktop >= 1.0; }, &last), QStringList()) << "closing";
    EXPECT_EQ(last.second, 1.0) << "the desktop never showed again";
    WindowStackWatcher::install(nullptr);
}
