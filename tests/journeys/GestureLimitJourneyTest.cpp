// Gestures handed to the running app over its socket (`parlune-gesture NAME PHASE`, what a
// desktop's binding runs) start one command at a time: a binding that fires again and again while
// the model thinks sends the screen to it once, and a dictation held meanwhile records nothing.
#include "journeys/AppJourney.h"
#include "platform/KeyGesture.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

bool gesture(AppJourney &journey, const QString &name, const QString &phase)
{
    const QString sender = QFileInfo(qEnvironmentVariable("PARLUNE_BINARY")).dir().filePath(QStringLiteral("parlune-gesture"));
    return journey.run(sender, {name, phase}) == 0;
}

} // namespace

TEST(GestureLimitJourney, ThirtyTapsOfTheAICommandAskTheModelOneAtATime)
{
    // The model takes its time, as a real one does; the fake proxy counts the answers still owed.
    constexpr qint64 thinkMs = 3000;
    int owed = 0;
    int mostOwed = 0;
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.route("POST", QStringLiteral("/v1/chat"), [&](const FakeProxy::Request &) {
        mostOwed = std::max(mostOwed, ++owed);
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        FakeProxy::Response response = FakeProxy::Response::sse(FakeProxy::anthropicEvents({QStringLiteral("Noted.")}));
        response.heldUntil = [&owed, since] {
            if (since->elapsed() < thinkMs)
                return false;
            --owed;
            return true;
        };
        return response;
    });
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    // The first tap asks the model; while it thinks, a dictation held through the desktop's binding.
    ASSERT_TRUE(gesture(journey, QStringLiteral("ai-command"), QStringLiteral("tap")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return owed == 1; }, 30000)) << journey.log().toStdString();
    ASSERT_TRUE(gesture(journey, QStringLiteral("dictation"), QStringLiteral("press")));
    EventLoop::runFor(700);
    ASSERT_TRUE(gesture(journey, QStringLiteral("dictation"), QStringLiteral("release")));
    ASSERT_EQ(owed, 1) << "the model answered before the dictation was released";
    // The other 29, half a second apart, as a binding that fires again and again.
    QElapsedTimer sending;
    sending.start();
    for (int i = 1; i < 30; ++i) {
        EventLoop::runUntil([&] { return sending.elapsed() >= i * 500; }, 2000);
        ASSERT_TRUE(gesture(journey, QStringLiteral("ai-command"), QStringLiteral("tap"))) << i;
    }
    ASSERT_TRUE(EventLoop::runUntil([&] { return owed == 0; }, 30000));

    const int asked = int(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).size());
    EXPECT_EQ(mostOwed, 1) << journey.log().toStdString();
    EXPECT_GE(asked, 1);
    // Each answer took at least the model's time, so 15 s of taps leave room for no more.
    EXPECT_LE(asked, 15000 / thinkMs + 1);
    const QByteArray log = journey.log();
    // The drops of a fast stream are counted in the log, and that count is written when its ten seconds end.
    EXPECT_TRUE(EventLoop::runUntil(
        [&] { return journey.logCount("Brenvoll AppDelegate: the AI command tap dropped, a command is running") >= 30 - asked - 2; },
        20000))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Brenvoll AppDelegate: the dictation dropped, a command is running")) << log.toStdString();
    EXPECT_FALSE(log.contains("Brenvoll VoiceSession: startRecording")) << log.toStdString();
    EXPECT_TRUE(journey.waitForTargetText([&](const QString &text) { return text.count(QStringLiteral("Noted.")) == asked; }, 30000))
        << journey.targetText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << log.toStdString();
}

// A script (or a binding left on key repeat) that floods the instance socket: the log keeps a few
// lines of each kind and counts the rest, so it grows at a small bounded rate however long a busy
// machine takes over the flood (one line per gesture wrote 660 KB a second), and the counts add up.
TEST(GestureLimitJourney, AHundredThousandGesturesLeaveTheLogSmall)
{
    constexpr int gestures = 100000;
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    const qsizetype before = journey.log().size();
    QElapsedTimer flooding;
    flooding.start();

    QLocalSocket socket;
    socket.connectToServer(journey.environment().value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/parlune.sock"));
    ASSERT_TRUE(socket.waitForConnected(10000)) << socket.errorString().toStdString();
    for (int sent = 0; sent < gestures;) {
        QByteArray chunk;
        for (int i = 0; i < 500 && sent < gestures; ++i, ++sent)
            chunk += "gesture notch tap " + QByteArray::number(GestureMessage::nowMs()) + '\n';
        socket.write(chunk);
        // The app's log is read meanwhile: an app that writes more than its pipe holds waits for it.
        ASSERT_TRUE(EventLoop::runUntil([&] { return journey.log().size() >= 0 && socket.bytesToWrite() == 0; }, 60000)) << sent;
    }

    // Every gesture is either a line of its own or counted in a line that says how many more.
    const auto counted = [&] { return journey.logCount("Brenvoll AppDelegate: gesture notch tap", before); };
    EXPECT_TRUE(EventLoop::runUntil([&] { return counted() >= gestures; }, 120000))
        << counted() << " of " << gestures << " accounted for\n" << journey.log().right(4000).toStdString();
    EXPECT_EQ(counted(), gestures);
    const qsizetype grown = journey.log().size() - before;
    const qint64 seconds = flooding.elapsed() / 1000 + 1;
    EXPECT_LT(grown, 32 * 1024 + seconds * 8 * 1024) << "over " << seconds << " s\n" << journey.log().mid(before, 4000).toStdString();
    EXPECT_EQ(journey.app().state(), QProcess::Running);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().right(4000).toStdString();
}
