// The companion overlay's cost: process CPU with the pointer still (goal < 0.5 % of a core) and
// moved at 60 Hz through XTest (goal < 3 %), and frame times from polish to swap while following
// and flying (goal p95 ≤ 4 ms). PARLUNE_BENCH_SECONDS sets each CPU window (default 20).
#include "companion/CompanionManager.h"
#include "companion/cursor/BlueCursorModel.h"
#include "companion/overlay/OverlayWindow.h"
#include "companion/overlay/OverlayWindowManager.h"
#include "platform/PointerTracker.h"
#include "platform/linux/X11WindowStackWatcher.h"
#include "platform/linux/XInputPointerSource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>


#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sleeps in the event loop (a polling loop would measure itself).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Moves the pointer at 60 Hz through XTest from one xdotool process (so that its work is not
// counted as ours), back and forth in 4-pixel steps.
class PointerMover
{
public:
    void start(int seconds)
    {
        QStringList arguments;
        for (int i = 0; i < seconds * 60; ++i) {
            const int step = (i / 60) % 2 ? -4 : 4;
            arguments << QStringLiteral("mousemove_relative") << QStringLiteral("--") << QString::number(step)
                      << QStringLiteral("0") << QStringLiteral("sleep") << QStringLiteral("0.0166");
        }
        m_process.start(QStringLiteral("xdotool"), arguments);
        m_process.waitForStarted();
    }
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

struct FrameTimes {
    std::vector<double> ms;
    void report(const char *what)
    {
        if (ms.empty()) {
            std::printf("%-28s no frames\n", what);
            return;
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-28s frames %zu  p50 %.2f ms  p95 %.2f ms\n", what, ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100]);
    }
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = qEnvironmentVariableIntValue("PARLUNE_BENCH_SECONDS") > 0 ? qEnvironmentVariableIntValue("PARLUNE_BENCH_SECONDS") : 20;
    XInputPointerSource pointer;
    X11WindowStackWatcher stack;
    PointerTracker tracker(&pointer);
    CompanionManager companion;
    OverlayWindowManager manager(&tracker, &stack);
    manager.showOverlay(QGuiApplication::screens(), &companion);
    std::printf("screens %lld, compositor %s\n", qlonglong(QGuiApplication::screens().size()), stack.hasCompositor() ? "yes" : "no");

    // Polish to swap, for every overlay window.
    FrameTimes *current = nullptr;
    QElapsedTimer frameClock;
    for (OverlayWindow *window : manager.overlayWindows()) {
        QObject::connect(window, &QQuickWindow::afterAnimating, [&] { frameClock.restart(); });
        QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (current && frameClock.isValid())
                current->ms.push_back(double(frameClock.nsecsElapsed()) / 1e6);
        });
    }
    runFor(1000);

    const double restStart = cpuSeconds();
    runFor(seconds * 1000);
    const double rest = (cpuSeconds() - restStart) / seconds * 100;
    std::printf("%-28s %.2f %% of a core (goal < 0.5)\n", "CPU, pointer still", rest);

    PointerMover mover;
    FrameTimes following;
    current = &following;
    mover.start(seconds);
    const double moveStart = cpuSeconds();
    runFor(seconds * 1000);
    const double moving = (cpuSeconds() - moveStart) / seconds * 100;
    mover.stop();
    current = nullptr;
    std::printf("%-28s %.2f %% of a core (goal < 3)\n", "CPU, pointer at 60 Hz", moving);
    following.report("frames while following");

    FrameTimes flying;
    current = &flying;
    for (int i = 0; i < 5; ++i) {
        companion.setDetectedElementDisplayFrame(QRectF(QGuiApplication::screens().at(0)->geometry()));
        companion.setDetectedElementScreenLocation(QPointF(200 + 150 * i, 650 - 100 * i));
        runFor(1500);
        for (OverlayWindow *window : manager.overlayWindows())
            window->model()->cancelNavigationAndResumeFollowing();
        runFor(300);
    }
    current = nullptr;
    flying.report("frames while flying");
    return 0;
}
