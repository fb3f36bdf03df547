// The pill's chat on Qt Quick's software renderer: frame times (from the frame's start to its
// swap) while a reply streams at 30 pieces a second under 50 bubbles, and while 50 bubbles arrive
// one after another. Goal: p95 ≤ 16 ms. Runs on a desktop
// (scripts/with-test-services.sh build/bench/bench_pill_ui_chat).
#include "companion/OverlayWindowController.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "platform/Clock.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "support/EventLoop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
// Frame times in milliseconds while `drive` runs until it says it is done.
QList<double> frameTimes(QQuickWindow *window, const std::function<bool(int tick)> &drive)
{
    QList<double> samples;
    QElapsedTimer clock;
    clock.start();
    // -1 means that no frame has begun. A swap whose start was not seen, such as that of a frame
    // already under way when the handlers were connected, is then not sampled.
    qint64 frameStart = -1;
    const auto started = QObject::connect(window, &QQuickWindow::afterAnimating, [&] { frameStart = clock.nsecsElapsed(); });
    const auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (frameStart >= 0)
            samples.append((clock.nsecsElapsed() - frameStart) / 1e6);
        frameStart = -1;
    });
    QTimer pieces;
    // Integer division gives 33 ms, slightly more than 30 ticks a second.
    pieces.setInterval(1000 / 30);
    int tick = 0;
    bool done = false;
    // The timer keeps running through the 300 ms tail below, so drive can be called again after it
    // has returned true. Both callers compare with >=, which keeps their answer true on those
    // extra ticks.
    QObject::connect(&pieces, &QTimer::timeout, [&] { done = drive(tick++); });
    pieces.start();
    EventLoop::runUntil([&] { return done; }, 60000);
    // Takes in the frames still being drawn after the last change, such as the end of an
    // animation.
    EventLoop::runFor(300);
    // The handlers refer to this function's local variables and the window outlives the call, so
    // they must be gone before it returns.
    QObject::disconnect(started);
    QObject::disconnect(swapped);
    return samples;
}

// Takes the samples by value, since it sorts them.
void report(const char *name, QList<double> samples)
{
    if (samples.isEmpty()) {
        std::printf("%s: no frames\n", name);
        return;
    }
    std::sort(samples.begin(), samples.end());
    // The index is q times the count, cut to a whole number and held to the last sample. With 90
    // samples, p50 is index 45 and p95 index 85 (from 85.5).
    const auto at = [&](double q) { return samples.at(std::min(qsizetype(q * samples.size()), samples.size() - 1)); };
    std::printf("%s: frames %lld  p50 %.2f ms  p95 %.2f ms  max %.2f ms  (goal p95 <= 16 ms)\n", name,
                static_cast<long long>(samples.size()), at(0.5), at(0.95), samples.last());
}

// Even numbers give a user's question and odd ones an assistant's answer with bold text, code and
// a link, so Markdown is part of the measured work.
ChatMessage message(int i)
{
    const auto role = i % 2 ? ChatMessage::Role::Assistant : ChatMessage::Role::User;
    const QString text = i % 2 ? QStringLiteral("Here is **answer %1**: use `git log --oneline` and see [the docs](https://example.com/%1).").arg(i)
                               : QStringLiteral("Question number %1, a little longer so that it wraps onto a second line").arg(i);
    return ChatMessage::make(role, text, QDateTime::currentDateTimeUtc());
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // The environment is set before the application and the stores are created, so that their
    // first look at it already finds the temporary home and the software renderer.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs a desktop: scripts/with-test-services.sh %s\n", argv[0]);
        return 2;
    }
    OverlayWindowController overlay;
    ConversationStore store(home.filePath(QStringLiteral("conversations.json")), &Clock::system());
    X11PanelWindowSystem panels;
    // Declared after the three objects it is given pointers to, so it is destroyed before them.
    PillWindowController pill(&overlay, &store, &panels);

    // Filled before the pill is shown, and followed by a pause, so that laying out these bubbles
    // is not in the streaming figures.
    for (int i = 0; i < 50; ++i)
        store.append(message(i));
    pill.show();
    EventLoop::runUntil([&] { return pill.panel()->isExposed(); });
    EventLoop::runFor(800);

    ChatMessage reply = ChatMessage::make(ChatMessage::Role::Assistant, QString(), QDateTime::currentDateTimeUtc(), true);
    store.append(reply);
    QString text;
    report("50 bubbles, a reply streaming at 30 pieces/s", frameTimes(pill.panel(), [&](int tick) {
               text += tick % 7 == 3 ? QStringLiteral("**bold** ") : QStringLiteral("word%1 ").arg(tick);
               // Each tick hands over the whole text so far, not just the new piece. The last
               // argument is true for ticks 0 to 89 and turns false at tick 90, about three
               // seconds in, when the run ends too.
               store.updateMessage(reply.id, text, tick < 90);
               return tick >= 90;
           }));

    store.startNew();
    // Message 0 is in place before measuring starts, so tick 0 adds message 1 and the roles go on
    // alternating.
    store.append(message(0));
    EventLoop::runFor(500);
    report("50 bubbles arriving one after another", frameTimes(pill.panel(), [&](int tick) {
               store.append(message(tick + 1));
               return tick >= 49;
           }));
    return 0;
}
