// The live recogniser's cycles against a scripted recogniser: composition of the transcript,
// restart rules, and callbacks of replaced or stopped cycles that must write nothing.
#include "voice/recognition/ContinuousSpeechRecognizer.h"

#include "support/EventLoop.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/LogCapture.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {
using Event = SpeechRecognizer::Event;
using Kind = SpeechRecognizer::ErrorKind;

// Only text and isFinal are set, so the event counts as recognised words. isFinal alone then
// decides whether the cycle goes on or gives way to the next one.
Event result(const QString &text, bool isFinal)
{
    Event event;
    event.text = text;
    event.isFinal = isFinal;
    return event;
}

// The default text matters: the table in RestartRulesFollowTheKindOfError expects exactly
// "Something broke" behind the recogniser's own "Live recognition: " prefix.
Event failure(Kind kind, const QString &text = QStringLiteral("Something broke"), int code = 0)
{
    Event event;
    event.isError = true;
    event.errorKind = kind;
    event.errorText = text;
    event.errorCode = code;
    return event;
}

// About 21 ms of mono sound (1024 samples at 48000 per second). The tests only count how many
// buffers reach a request, so the sample values play no part.
AudioBufferPtr someAudio()
{
    auto buffer = std::make_shared<AudioBuffer>();
    buffer->format = {48000, 1};
    buffer->samples.assign(1024, 0.1f);
    return buffer;
}

// Answers the authorisation request only after a while, like a consent dialog.
class SlowService : public FakeSpeechRecognizer::Service
{
public:
    // The wait suspends start() and gives control back to the caller, which opens a window of 100
    // ms in which a test can call stop() before any answer exists.
    QCoro::Task<SpeechRecognizer::AuthorizationStatus> requestAuthorization() override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        co_return answer;
    }
};

// The fake's script keeps each handler and request it was given, in order, and a cycle's number is
// its index in those lists. Numbers run on across stop() and start(): if the first run used cycles
// 0 and 1, the next run begins with cycle 2.
class ContinuousSpeechRecognizerTest : public testing::Test
{
protected:
    // Must return void for the ASSERT macros to compile. They leave only this helper, so a test
    // goes on to its next line after a failure here.
    void startRunning()
    {
        ASSERT_TRUE(EventLoop::await(recognizer.start()));
        ASSERT_TRUE(recognizer.isRunning());
        ASSERT_EQ(script().liveHandlers.size(), 1);
    }
    // Looks the script up through service each time, so a test that replaces service also
    // redirects send() and cycles(), while the recognizer member stays with the service it was
    // built on.
    FakeSpeechRecognizer::Script &script() { return *service->script; }
    // Sends an event as the given cycle (0-based) and lets the main thread handle it.
    void send(int cycle, const Event &event)
    {
        script().liveHandlers.at(cycle)(event);
        // The recogniser handles events from the event loop, so without this wait an expectation
        // right after the call could still see the old state.
        EventLoop::runFor(30);
    }
    // Counts the cycles ever opened on this service, finished ones and those of earlier runs
    // included, not the ones now listening.
    int cycles() { return int(script().liveHandlers.size()); }

    // Has to stay above recognizer: members are initialised in order of declaration, and the
    // recogniser is built from this pointer.
    std::shared_ptr<FakeSpeechRecognizer::Service> service = std::make_shared<FakeSpeechRecognizer::Service>();
    ContinuousSpeechRecognizer recognizer{service};
};
} // namespace

TEST(ContinuousSpeechCompose, JoinsTrimmedTexts)
{
    // Each side is trimmed first and a single space goes between them only if both have something
    // left. "good morning " and " hello there" give one space, not three, and blanks on both sides
    // give an empty text instead of a lone space.
    const struct {
        QString prior, current, joined;
    } cases[] = {
        {"", "  hello \n", "hello"},
        {" good morning\n", "", "good morning"},
        {"good morning ", " hello there", "good morning hello there"},
        {" \n", "\t ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContinuousSpeechRecognizer::compose(c.prior, c.current), c.joined) << c.prior.toStdString();
}

TEST_F(ContinuousSpeechRecognizerTest, FinalsOfFinishedCyclesPrefixTheCurrentText)
{
    startRunning();
    EXPECT_TRUE(script().liveRequests.at(0)->options.shouldReportPartialResults);
    EXPECT_TRUE(script().liveRequests.at(0)->options.requiresOnDeviceRecognition);

    send(0, result(QStringLiteral("good"), false));
    EXPECT_EQ(recognizer.livePartialText(), QStringLiteral("good"));
    send(0, result(QStringLiteral("good morning"), true));
    // The final takes the place of its own cycle's partial. Appending it instead would show "good
    // good morning".
    EXPECT_EQ(recognizer.livePartialText(), QStringLiteral("good morning"));
    ASSERT_EQ(cycles(), 2);
    // The finished request must be closed and the audio thread given the new one, or the next
    // buffers would go to a cycle that no longer listens.
    EXPECT_TRUE(script().liveRequests.at(0)->ended);
    EXPECT_EQ(recognizer.audioThreadRequest(), script().liveRequests.at(1));

    send(1, result(QStringLiteral("hello there"), true));
    EXPECT_EQ(recognizer.livePartialText(), QStringLiteral("good morning hello there"));
    send(2, result(QStringLiteral("how"), false));
    EXPECT_EQ(recognizer.livePartialText(), QStringLiteral("good morning hello there how"));

    // An empty final adds nothing but still moves on to a new cycle.
    send(2, result(QStringLiteral("  "), true));
    // The blank final also wipes the partial "how", as it replaces that cycle's text with nothing.
    // Three finals so far make 1 + 3 = 4 cycles.
    EXPECT_EQ(recognizer.livePartialText(), QStringLiteral("good morning hello there"));
    EXPECT_EQ(cycles(), 4);
    send(3, result(QStringLiteral("bye"), false));
    EXPECT_EQ(recognizer.livePartialText(), QStringLiteral("good morning hello there bye"));
}

TEST_F(ContinuousSpeechRecognizerTest, RestartRulesFollowTheKindOfError)
{
    // Idle opens a second cycle, Cancelled leaves things as they are, and Failed gives up the
    // request and sets the message. In all three cases the run stays on and the words heard so far
    // stay visible.
    const struct {
        Kind kind;
        int cyclesAfter;
        QString lastError;
        bool keepsRequest;
    } cases[] = {
        {Kind::Idle, 2, QString(), true},
        {Kind::Cancelled, 1, QString(), true},
        {Kind::Failed, 1, QStringLiteral("Live recognition: Something broke"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.kind));
        // A new service for each case starts the cycle numbers at 0 again, so cyclesAfter can be
        // read as 1 plus the restarts.
        service = std::make_shared<FakeSpeechRecognizer::Service>();
        ContinuousSpeechRecognizer live(service);
        ASSERT_TRUE(EventLoop::await(live.start()));
        // Both events go out before the single wait, so the partial must be handled first and then
        // survive the error, even when Idle moves on to a new cycle.
        script().liveHandlers.at(0)(result(QStringLiteral("so far"), false));
        script().liveHandlers.at(0)(failure(c.kind));
        EventLoop::runFor(30);
        EXPECT_EQ(cycles(), c.cyclesAfter);
        EXPECT_EQ(live.lastError(), c.lastError);
        EXPECT_TRUE(live.isRunning());
        EXPECT_EQ(live.livePartialText(), QStringLiteral("so far"));
        EXPECT_EQ(live.audioThreadRequest() != nullptr, c.keepsRequest);
    }
}

TEST_F(ContinuousSpeechRecognizerTest, AfterAFailureTheRunStaysOnAndSilentUntilStopped)
{
    startRunning();
    LogCapture log;
    send(0, failure(Kind::Failed, QStringLiteral("decoder died"), 3));
    // The log carries the code and the bare text, while lastError() has the prefix and no code.
    EXPECT_TRUE(log.contains(QStringLiteral("error code=3 decoder died")));
    // The failed cycle's audio goes nowhere and its late words are dropped.
    recognizer.appendAudio(someAudio());
    EXPECT_EQ(script().liveRequests.at(0)->buffers, 0);
    send(0, result(QStringLiteral("late words"), true));
    EXPECT_EQ(recognizer.livePartialText(), QString());
    // An accepted final would have opened a second cycle, so a count of 1 shows that the failed
    // cycle cannot restart the run either.
    EXPECT_EQ(cycles(), 1);
    EXPECT_TRUE(recognizer.isRunning());

    recognizer.stop();
    EXPECT_EQ(recognizer.lastError(), QStringLiteral("Live recognition: decoder died"));
    // A new run clears the message and starts afresh.
    ASSERT_TRUE(EventLoop::await(recognizer.start()));
    EXPECT_TRUE(recognizer.lastError().isNull());
    // One cycle from the failed run and one from the new run, as the script's list is not reset
    // between them.
    EXPECT_EQ(cycles(), 2);
}

TEST_F(ContinuousSpeechRecognizerTest, CallbacksOfReplacedOrStoppedCyclesWriteNothing)
{
    startRunning();
    send(0, result(QStringLiteral("first"), true));
    ASSERT_EQ(cycles(), 2);
    // The replaced cycle is late with a partial, a final and an idle report.
    send(0, result(QStringLiteral("first again"), false));
    // If this were accepted, the text would grow to "first first again" and a third cycle would
    // open. The idle report after it would open one too.
    send(0, result(QStringLiteral("first again"), true));
    send(0, failure(Kind::Idle));
    EXPECT_EQ(recognizer.livePartialText(), QStringLiteral("first"));
    EXPECT_EQ(cycles(), 2);

    // Words already on their way from the recogniser's thread when the run stops.
    SpeechRecognizer::Handler current = script().liveHandlers.at(1);
    // join() makes sure the event is under way before stop(), and the event loop has not run in
    // between. The event is therefore handled only after the run has ended, and must be recognised
    // as stale then.
    std::thread([current] { current(result(QStringLiteral("after stop"), true)); }).join();
    recognizer.stop();
    EventLoop::runFor(50);
    EXPECT_EQ(recognizer.livePartialText(), QString());
    EXPECT_FALSE(recognizer.isRunning());
    EXPECT_TRUE(script().liveRequests.at(1)->ended);
    EXPECT_GE(script().cancels, 1);

    // Nor do they reach the next run.
    ASSERT_TRUE(EventLoop::await(recognizer.start()));
    // Cycles 0 and 1 belong to the stopped run and cycle 2 to the new one. Being in a running
    // state is not enough to accept an event: it must come from the current cycle.
    send(1, result(QStringLiteral("stale"), false));
    send(0, failure(Kind::Failed));
    EXPECT_EQ(recognizer.livePartialText(), QString());
    EXPECT_TRUE(recognizer.lastError().isNull());
    send(2, result(QStringLiteral("fresh"), false));
    EXPECT_EQ(recognizer.livePartialText(), QStringLiteral("fresh"));
}

TEST_F(ContinuousSpeechRecognizerTest, StartWhileRunningChangesNothing)
{
    startRunning();
    send(0, result(QStringLiteral("words"), false));
    // A second start() reports success, since the recogniser is running, but must neither open a
    // cycle nor clear the words.
    EXPECT_TRUE(EventLoop::await(recognizer.start()));
    EXPECT_EQ(cycles(), 1);
    EXPECT_EQ(service->requests, 1);
    EXPECT_EQ(recognizer.livePartialText(), QStringLiteral("words"));
}

TEST_F(ContinuousSpeechRecognizerTest, StopClearsTextsKeepsTheErrorAndIsQuietWhenStopped)
{
    startRunning();
    send(0, result(QStringLiteral("one"), true));
    send(1, failure(Kind::Failed, QStringLiteral("gone")));
    LogCapture log;
    recognizer.stop();
    EXPECT_EQ(recognizer.livePartialText(), QString());
    EXPECT_EQ(recognizer.lastError(), QStringLiteral("Live recognition: gone"));
    EXPECT_EQ(log.startingWith(QStringLiteral("stopped")).size(), 1);
    recognizer.stop();
    // Still one line: the second stop() finds nothing running and logs nothing.
    EXPECT_EQ(log.startingWith(QStringLiteral("stopped")).size(), 1);
    // The old run's finals are gone.
    ASSERT_TRUE(EventLoop::await(recognizer.start()));
    // Cycle 1 is the old run's failed one, so its words are ignored. Cycle 2 then shows "two"
    // alone, without the old final "one" in front.
    send(1, result(QStringLiteral("two"), false));
    EXPECT_EQ(recognizer.livePartialText(), QString());
    send(2, result(QStringLiteral("two"), false));
    EXPECT_EQ(recognizer.livePartialText(), QStringLiteral("two"));
}

TEST_F(ContinuousSpeechRecognizerTest, BuffersGoToTheCurrentRequestOnly)
{
    recognizer.appendAudio(someAudio()); // not running: dropped
    startRunning();
    // Audio is appended from a thread of its own here. Joining it before the counter is read makes
    // the count of 3 complete.
    std::thread([this] {
        for (int i = 0; i < 3; ++i)
            recognizer.appendAudio(someAudio());
    }).join();
    EXPECT_EQ(script().liveRequests.at(0)->buffers, 3);
    send(0, result(QStringLiteral("x"), true));
    recognizer.appendAudio(someAudio());
    EXPECT_EQ(script().liveRequests.at(0)->buffers, 3);
    EXPECT_EQ(script().liveRequests.at(1)->buffers, 1);
    recognizer.stop();
    recognizer.appendAudio(someAudio());
    EXPECT_EQ(script().liveRequests.at(1)->buffers, 1);
    EXPECT_EQ(recognizer.audioThreadRequest(), nullptr);
}

TEST_F(ContinuousSpeechRecognizerTest, StartFailuresLeaveItStoppedWithAMessage)
{
    LogCapture log;
    service->answer = SpeechRecognizer::AuthorizationStatus::Denied;
    EXPECT_FALSE(EventLoop::await(recognizer.start()));
    EXPECT_EQ(recognizer.lastError(), QStringLiteral("Speech recognition not authorised (status 1)"));
    EXPECT_TRUE(log.contains(QStringLiteral("not authorised: status=1")));

    // Authorisation has to succeed this time, or start() would fail at the first check again and
    // never get to the absent recogniser.
    service->answer = SpeechRecognizer::AuthorizationStatus::Authorized;
    service->hasRecognizer = false;
    EXPECT_FALSE(EventLoop::await(recognizer.start()));
    EXPECT_EQ(recognizer.lastError(), QStringLiteral("Speech recognizer unavailable for current locale"));
    EXPECT_FALSE(recognizer.isRunning());
    EXPECT_EQ(cycles(), 0);
}

TEST(ContinuousSpeechStart, StopDuringTheAuthorisationWaitCallsTheStartOff)
{
    auto service = std::make_shared<SlowService>();
    ContinuousSpeechRecognizer recognizer(service);
    // Starts as true so that the false expected below can only come from start() itself.
    bool started = true;
    bool done = false;
    // The lambda captures nothing and takes pointers, because a coroutine keeps its parameters in
    // its own frame but reaches captures through the lambda object.
    auto run = [](ContinuousSpeechRecognizer *live, bool *out, bool *finished) -> QCoro::Task<void> {
        *out = co_await live->start();
        *finished = true;
    };
    // The task runs at once up to the service's wait, so the stop() below falls inside the
    // authorisation request.
    auto task = run(&recognizer, &started, &done);
    recognizer.stop();
    ASSERT_TRUE(EventLoop::runUntil([&] { return done; }, 10000));
    EXPECT_FALSE(started);
    EXPECT_FALSE(recognizer.isRunning());
    EXPECT_TRUE(service->script->liveHandlers.isEmpty());
}

TEST(ContinuousSpeechLifetime, LateCallbacksAfterDestructionAreHarmless)
{
    auto service = std::make_shared<FakeSpeechRecognizer::Service>();
    SpeechRecognizer::Handler handler;
    {
        ContinuousSpeechRecognizer recognizer(service);
        ASSERT_TRUE(EventLoop::await(recognizer.start()));
        // This copy outlives the recogniser, as a handler held by a recogniser thread could.
        handler = service->script->liveHandlers.at(0);
    }
    handler(result(QStringLiteral("too late"), true));
    // Lets the loop run so that anything the handler queued for the destroyed recogniser would be
    // delivered now. Getting through without a crash is the whole check.
    EventLoop::runFor(30);
    SUCCEED();
}
