// A screen turn's capture, X11 against Wayland: ScreenCapture::captureCurrent(1280, 0.65) as the
// AI command and the pill call it, through the X server's grab on the test desktop (Xvfb,
// 1280×800) and through the compositor's screen copy on a headless sway of the same size. Each
// desktop shows one window of the paste target over its whole width, so both pictures encode
// alike. The grab alone is timed beside the whole capture.
//
// Run: scripts/with-test-services.sh env PARLUNE_PASTE_TARGET=build/tests/paste_target build/bench/bench_screen_capture
// (as root, sway runs as the user scripts/with-test-services.sh creates).
#include "platform/Clock.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/wayland/WaylandScreenGrabber.h"
#include "screen/ScreenCapture.h"

#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/PrivateSway.h"

#include <QGuiApplication>
#include <QScreen>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {
std::unique_ptr<PrivateSway> sway;

template<typename Grabber>
Grabber &grabber()
{
    static Grabber instance;
    return instance;
}

template<typename Grabber>
void BM_ScreenTurnCapture(benchmark::State &state)
{
    ScreenCapture capture(&grabber<Grabber>(), Clock::system());
    for (auto _ : state) {
        const CapturedFrame frame = EventLoop::await(capture.captureCurrent(1280, 0.65));
        benchmark::DoNotOptimize(frame.jpegData.size());
    }
}

template<typename Grabber>
void BM_Grab(benchmark::State &state)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    for (auto _ : state) {
        const QImage image = EventLoop::await(grabber<Grabber>().grab(screen, {}));
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_ScreenTurnCapture<X11ScreenGrabber>)->Name("ScreenTurnCapture/X11")->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ScreenTurnCapture<WaylandScreenGrabber>)->Name("ScreenTurnCapture/WaylandScreenCopy")->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Grab<X11ScreenGrabber>)->Name("Grab/X11")->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Grab<WaylandScreenGrabber>)->Name("Grab/WaylandScreenCopy")->Unit(benchmark::kMillisecond)->MinTime(3);
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    sway = std::make_unique<PrivateSway>(QStringList{});
    if (!sway->isRunning()) {
        std::fprintf(stderr, "no sway: %s\n", qPrintable(sway->error()));
        return 1;
    }
    qputenv("WAYLAND_DISPLAY", sway->waylandDisplay().toLocal8Bit());
    const QString target = qEnvironmentVariable("PARLUNE_PASTE_TARGET");
    ChildProcess onX11, onWayland;
    onX11.process.start(target, {QStringLiteral("--background"), QStringLiteral("#2a7ab0")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    sway->addTo(env);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    onWayland.process.setProcessEnvironment(env);
    onWayland.process.start(target, {QStringLiteral("--background"), QStringLiteral("#2a7ab0")});
    if (!EventLoop::runUntil([&] { return onX11.process.canReadLine() && onWayland.process.canReadLine(); }, 20000)) {
        std::fprintf(stderr, "the paste target (PARLUNE_PASTE_TARGET) did not show on both desktops\n");
        return 1;
    }
    EventLoop::runFor(1000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sway.reset();
    return 0;
}
