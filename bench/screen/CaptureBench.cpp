// A screen turn's capture, X11 against Wayland: ScreenCapture::captureCurrent(1280, 0.65) as the
// AI command and the pill call it, through the X server's grab on the test desktop (Xvfb,
// 1280×800), through the compositor's screen copy on a headless sway of the same size, and
// through KWin's screenshot service on a headless KWin of the same size. Each desktop shows one
// window of the paste target (sway tiles it over the whole output; the X desktop and KWin show it
// at its own 600 × 60). The grab alone is timed beside the whole capture.
// Times are the wall clock's: each capture is awaited in an event loop that sleeps until it ends,
// so the waiting takes no processor from the compositor's software renderer, and the CPU column is
// this process's own share (the rest is the compositor's).
//
// Run: scripts/with-test-services.sh env PARLUNE_PASTE_TARGET=build/tests/paste_target build/bench/bench_screen_capture
// (as root, sway and KWin run as the user scripts/with-test-services.sh creates).
#include "platform/Clock.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/wayland/WaylandScreenGrabber.h"
#include "screen/ScreenCapture.h"

#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/PrivateKWin.h"
#include "support/PrivateSway.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {
std::unique_ptr<PrivateSway> sway;
std::unique_ptr<PrivateKWin> kwin;

enum class Desktop { X11, Sway, KWin };

// One grabber per desktop; a Wayland one connects to the compositor WAYLAND_DISPLAY names at its
// first use.
template<Desktop desktop>
ScreenGrabber &grabber()
{
    if constexpr (desktop == Desktop::X11) {
        static X11ScreenGrabber instance;
        return instance;
    } else {
        qputenv("WAYLAND_DISPLAY", (desktop == Desktop::Sway ? sway->waylandDisplay() : kwin->waylandDisplay()).toLocal8Bit());
        static WaylandScreenGrabber instance;
        return instance;
    }
}

// A session bus that the compositors' user may join, for KWin and its screenshots; its address
// and process id.
std::pair<QString, qint64> startBus(const QTemporaryDir &dir)
{
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<servicedir>/usr/share/dbus-1/services</servicedir><policy context=\"default\"><allow user=\"*\"/>"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    file.close();
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--fork"),
                                              QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1"),
                                              QStringLiteral("--nopidfile")});
    if (!bus.waitForFinished(10000) || bus.exitCode() != 0)
        return {};
    const QString printed = QString::fromLocal8Bit(bus.readAllStandardOutput());
    return {printed.section(u'\n', 0, 0).trimmed(), printed.section(u'\n', 1, 1).trimmed().toLongLong()};
}

template<Desktop desktop>
void BM_ScreenTurnCapture(benchmark::State &state)
{
    ScreenCapture capture(&grabber<desktop>(), Clock::system());
    for (auto _ : state) {
        const CapturedFrame frame = QCoro::waitFor(capture.captureCurrent(1280, 0.65));
        benchmark::DoNotOptimize(frame.jpegData.size());
    }
}

template<Desktop desktop>
void BM_Grab(benchmark::State &state)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    for (auto _ : state) {
        const QImage image = QCoro::waitFor(grabber<desktop>().grab(screen, {}));
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_ScreenTurnCapture<Desktop::X11>)->Name("ScreenTurnCapture/X11")->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_ScreenTurnCapture<Desktop::Sway>)->Name("ScreenTurnCapture/WaylandScreenCopy")->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_ScreenTurnCapture<Desktop::KWin>)->Name("ScreenTurnCapture/KWinScreenShot")->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Grab<Desktop::X11>)->Name("Grab/X11")->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Grab<Desktop::Sway>)->Name("Grab/WaylandScreenCopy")->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Grab<Desktop::KWin>)->Name("Grab/KWinScreenShot")->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir busDir;
    const auto [busAddress, busPid] = startBus(busDir);
    if (busAddress.isEmpty()) {
        std::fprintf(stderr, "no session bus for KWin\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toLocal8Bit());
    QGuiApplication app(argc, argv);
    sway = std::make_unique<PrivateSway>(QStringList{});
    kwin = std::make_unique<PrivateKWin>(busAddress);
    for (const PrivateWaylandDesktop *desktop : {static_cast<PrivateWaylandDesktop *>(sway.get()), static_cast<PrivateWaylandDesktop *>(kwin.get())}) {
        if (!desktop->isRunning() || !desktop->error().isEmpty()) {
            std::fprintf(stderr, "no compositor: %s\n", qPrintable(desktop->error()));
            return 1;
        }
    }
    const QString target = qEnvironmentVariable("PARLUNE_PASTE_TARGET");
    ChildProcess onX11, onSway, onKWin;
    onX11.process.start(target, {QStringLiteral("--background"), QStringLiteral("#2a7ab0")});
    for (auto [desktop, child] : {std::pair<PrivateWaylandDesktop *, ChildProcess *>{sway.get(), &onSway}, {kwin.get(), &onKWin}}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        desktop->addTo(env);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        child->process.setProcessEnvironment(env);
        child->process.start(target, {QStringLiteral("--background"), QStringLiteral("#2a7ab0")});
    }
    if (!EventLoop::runUntil([&] { return onX11.process.canReadLine() && onSway.process.canReadLine() && onKWin.process.canReadLine(); },
                             20000)) {
        std::fprintf(stderr, "the paste target (PARLUNE_PASTE_TARGET) did not show on every desktop\n");
        return 1;
    }
    EventLoop::runFor(1000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sway.reset();
    kwin.reset();
    ::kill(pid_t(busPid), SIGTERM);
    return 0;
}
