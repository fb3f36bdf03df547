// The pill's processor time while nothing happens: shown and focused on a 30-message conversation,
// over its first 20 s (goal ≤ 1 % of a core; the caret blinks for the first ten), over the 10 s
// after (the caret still), then hidden after the show, over 10 s (goal < 0.5 %). Process CPU time, so the X server's and the compositor's share is not
// in it; the frames drawn while shown are counted too. Exits non-zero when a goal is missed.
#include "DesktopBench.h"
#include "app/BrenvollApp.h"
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
    // Frames paced as the app paces them.
    BrenvollApp::drawFramesOnTheNextTurn();
    if (!DesktopBench::hasDesktop(argv[0]))
        return 2;
    constexpr int shownMs = 20000;
    constexpr int hiddenMs = 10000;
    constexpr int settledMs = 10000;
    UserDefaults::standard().setValue(PillViewState::helpSeenKey, true);
    OverlayWindowController overlay;
    ConversationStore store(bench.home.filePath(QStringLiteral("conversations.json")), &Clock::system());
    // A conversation of 30 messages, so the header with its live chip shows over a full chat.
    for (int i = 0; i < 30; ++i) {
        const bool user = i % 2 == 0;
        store.append(ChatMessage::make(user ? ChatMessage::Role::User : ChatMessage::Role::Assistant,
                                       user ? QStringLiteral("Question %1?").arg(i)
                                            : QStringLiteral("Answer %1, with **some** words. ").arg(i).repeated(1 + i % 4),
                                       QDateTime::currentDateTimeUtc()));
    }
    X11PanelWindowSystem panels;
    PillWindowController pill(&overlay, &store, &panels);

    pill.show();
    if (!EventLoop::runUntil([&] {
            return pill.panel()->isExposed() && pill.panel()->rootObject()->opacity() == 1.0 && pill.isKeyWindow();
        })) {
        std::fprintf(stderr, "the pill did not show\n");
        return 1;
    }
    EventLoop::runFor(1000);
    int frames = 0;
    QObject::connect(pill.panel(), &QQuickWindow::frameSwapped, pill.panel(), [&frames] { ++frames; });
    const double shown = idlePercent(shownMs);
    const int shownFrames = frames;
    // Left alone longer: the caret has stopped blinking.
    frames = 0;
    const double settled = idlePercent(settledMs);
    const int settledFrames = frames;

    pill.hide();
    EventLoop::runUntil([&] { return !pill.panel()->isVisible(); });
    EventLoop::runFor(1000);
    const double hidden = idlePercent(hiddenMs);

    std::printf("pill idle CPU, %% of one core\n");
    std::printf("  shown and focused, 30 messages, first %d s:        %6.3f %%  (goal <= 1 %%)\n", shownMs / 1000, shown);
    std::printf("  frames drawn while shown: %d (%.1f a second)\n", shownFrames, shownFrames * 1000.0 / shownMs);
    std::printf("  the %d s after that:                                 %6.3f %%  (%d frames)\n", settledMs / 1000, settled,
                settledFrames);
    std::printf("  hidden after a show, %d s:                          %6.3f %%  (goal < 0.5 %%)\n", hiddenMs / 1000, hidden);
    return hidden < 0.5 && shown <= 1.0 ? 0 : 1;
}
