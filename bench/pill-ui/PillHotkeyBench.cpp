// Hot key to the pill's first frame, over 20 toggles: p50 and p95 in milliseconds (goal ≤ 100).
// The time starts before xdotool is spawned, so it includes that process's start.
#include "DesktopBench.h"
#include "companion/OverlayWindowController.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "platform/linux/X11HotkeyGrabber.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "support/EventLoop.h"
#include "voice/keys/GlobalHotkey.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    // Must come before the application object, so that everything created later sees the private
    // home.
    DesktopBench bench;
    QGuiApplication app(argc, argv);
    if (!DesktopBench::hasDesktop(argv[0]))
        return 2;
    OverlayWindowController overlay;
    ConversationStore store;
    X11PanelWindowSystem panels;
    X11HotkeyGrabber grabber;
    PillWindowController pill(&overlay, &store, &panels);
    GlobalHotkey hotkey(&grabber, GlobalHotkey::nextIdentifier());
    // One combination both shows and hides the pill, so the measuring loop has to press it twice a
    // round to return to a hidden pill.
    hotkey.registerHotkey(49, 0x300, [&] { pill.isVisible() ? pill.hide() : pill.show(); });

    QElapsedTimer clock;
    // -1 means a frame is awaited. Just the first frame after a reset is noted, and frames swapped
    // while the pill is not visible are passed over.
    qint64 firstFrameAt = -1;
    QObject::connect(pill.panel(), &QQuickWindow::frameSwapped, [&] {
        if (firstFrameAt < 0 && pill.isVisible())
            firstFrameAt = clock.nsecsElapsed();
    });

    QList<double> samples;
    for (int i = 0; i < 20; ++i) {
        firstFrameAt = -1;
        clock.start();
        // Started detached so that this process goes straight on to its event loop, where the hot
        // key is handled and the frame drawn.
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+space")});
        if (!EventLoop::runUntil([&] { return firstFrameAt >= 0; })) {
            std::fprintf(stderr, "no frame after toggle %d\n", i + 1);
            return 1;
        }
        samples.append(firstFrameAt / 1e6);
        // Away again, and settled, before the next press.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+shift+space")});
        // The second xdotool call blocks until that program exits, so the press that hides the
        // pill is handled while this loop runs. Without this wait the next round could begin with
        // the pill still visible.
        EventLoop::runUntil([&] { return !pill.panel()->isVisible(); });
        EventLoop::runFor(150);
    }
    std::sort(samples.begin(), samples.end());
    // With 20 samples p50 is index 10 and p95 index 19, the slowest toggle, so one slow round
    // decides the p95.
    const auto at = [&](double q) { return samples[std::min<qsizetype>(samples.size() - 1, qsizetype(q * samples.size()))]; };
    std::printf("hot key to first frame over %lld toggles: p50 %.1f ms, p95 %.1f ms (goal <= 100 ms)\n",
                static_cast<long long>(samples.size()), at(0.5), at(0.95));
    return 0;
}
