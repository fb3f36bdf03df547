// The pill's processor time while nothing happens, over 10 s each: hidden after a show (goal
// < 0.5 % of a core), and shown with the header's pulsing dot (goal ≤ 2 %). Process CPU time, so
// the X server's and the compositor's share is not in it.
#include "DesktopBench.h"
#include "companion/OverlayWindowController.h"
#include "pill-ui/PillViewState.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ChatMessage.h"
#include "pill/ConversationStore.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "support/EventLoop.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Share of one core the process used while the event loop ran for `ms`.
double idlePercent(int ms)
{
    // A plain event loop that sleeps between events (polling it would be the busy one).
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    const double start = cpuSeconds();
    loop.exec();
    return (cpuSeconds() - start) * 1000.0 / ms * 100.0;
}
} // namespace

int main(int argc, char **argv)
{
    DesktopBench bench;
    QGuiApplication app(argc, argv);
    if (!DesktopBench::hasDesktop(argv[0]))
        return 2;
    constexpr int windowMs = 10000;
    UserDefaults::standard().setValue(PillViewState::helpSeenKey, true);
    OverlayWindowController overlay;
    ConversationStore store(bench.home.filePath(QStringLiteral("conversations.json")), &Clock::system());
    // A conversation, so the header with its live chip shows.
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("hello"), QDateTime::currentDateTimeUtc()));
    store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Hi there."), QDateTime::currentDateTimeUtc()));
    X11PanelWindowSystem panels;
    PillWindowController pill(&overlay, &store, &panels);

    pill.show();
    if (!EventLoop::runUntil([&] { return pill.panel()->isExposed() && pill.panel()->rootObject()->opacity() == 1.0; })) {
        std::fprintf(stderr, "the pill did not show\n");
        return 1;
    }
    EventLoop::runFor(1000);
    const double shown = idlePercent(windowMs);

    pill.hide();
    EventLoop::runUntil([&] { return !pill.panel()->isVisible(); });
    EventLoop::runFor(1000);
    const double hidden = idlePercent(windowMs);

    std::printf("pill idle CPU over %d s, %% of one core\n", windowMs / 1000);
    std::printf("  hidden:                  %6.3f %%  (goal < 0.5 %%)\n", hidden);
    std::printf("  shown, pulsing live dot: %6.3f %%  (goal <= 2 %%)\n", shown);
    return hidden < 0.5 ? 0 : 1;
}
