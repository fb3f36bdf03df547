/*
 * Exercises SystemAudioCapture twice over: against the real sound server through
 * PulseMonitorAudioSource, and against a fake source whose shared state the tests drive by hand.
 * The live tests play synthesised speech into the default sink and check what comes back from its
 * monitor, up to the utterance files an UtteranceChunker writes. The fake ones cover what a server
 * cannot produce on demand, such as chosen start errors, empty buffers, a late failure report and
 * a callback caught halfway. Starts and stops are awaited through the event loop, while buffers
 * may arrive on another thread.
 */
#include "voice/live/SystemAudioCapture.h"

#include "platform/linux/PulseMonitorAudioSource.h"
#include "support/EventLoop.h"
#include "support/FakeSystemAudioSource.h"
#include "voice/live/LiveAudioFixtures.h"
#include "voice/live/UtteranceChunker.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

namespace {
// What the capture delivered, written on the capture thread and read on the test's.
struct Levels {
    std::mutex lock;
    int buffers = 0;
    // One peak per channel. Samples are interleaved, so even indexes belong to the first channel
    // and odd ones to the second.
    float peak[2] = {0, 0};
    AudioFormat format;

    void take(const AudioBufferPtr &buffer)
    {
        std::lock_guard guard(lock);
        ++buffers;
        format = buffer->format;
        for (std::size_t i = 0; i < buffer->samples.size(); ++i)
            peak[i % 2] = std::max(peak[i % 2], std::fabs(buffer->samples[i]));
    }
    int count()
    {
        std::lock_guard guard(lock);
        return buffers;
    }
    float loudest()
    {
        std::lock_guard guard(lock);
        // The quieter channel decides: peaks of 0.4 and 0 give 0, so a threshold on this value is
        // met only when both channels carry sound.
        return std::min(peak[0], peak[1]);
    }
    void clear()
    {
        std::lock_guard guard(lock);
        buffers = 0;
        peak[0] = peak[1] = 0;
    }
};

class SystemAudioCaptureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!LiveAudio::haveSoundServer())
            GTEST_SKIP() << "no sound server; run inside scripts/with-test-services.sh";
        ASSERT_TRUE(LiveAudio::makeSpeech(dir.path(), {QStringLiteral("Hello, this is the other side of the call.")},
                                          0.3, 48000, 2, clip));
    }

    // Counts each source it makes, which lets a test tell a real restart from a start that was
    // ignored. The lambda holds the fixture's pointer, so a capture using it must not outlive the
    // fixture.
    SystemAudioCapture::SourceFactory factory()
    {
        return [this] {
            ++sourcesMade;
            return std::make_unique<PulseMonitorAudioSource>();
        };
    }

    // Plays the clip into the sink until the capture has heard it.
    bool hearSpeech(Levels &levels)
    {
        QProcess *player = LiveAudio::play(clip, &owner);
        const bool heard = EventLoop::runUntil([&] { return levels.loudest() > 0.05f; }, 30000);
        // Waits for the player even after the speech was heard, so that the rest of the clip does
        // not sound into the next step.
        player->waitForFinished(30000);
        return heard;
    }

    QTemporaryDir dir;
    QString clip = dir.filePath(QStringLiteral("clip.wav"));
    QObject owner;
    int sourcesMade = 0;
};

// A second null sink made the default output for a while, so that a capture can be started on
// its monitor and then lose it, while the test desktop's own sink stays as it was.
struct PassingSink {
    // The index pactl prints for the loaded module, needed to unload it again; empty when loading
    // failed or after remove().
    QString module;

    PassingSink()
    {
        module = QString::fromUtf8(LiveAudio::output(QStringLiteral("pactl"),
                                                     {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                                      QStringLiteral("sink_name=parlune_passing")}))
                     .trimmed();
        LiveAudio::run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("parlune_passing")});
    }
    void remove()
    {
        // The default goes back to the desktop's own sink before the module is unloaded, so it
        // does not point at a sink that is being taken away.
        LiveAudio::run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("parlune_null")});
        if (!module.isEmpty())
            LiveAudio::run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
        // Makes a second call skip the unloading, as happens when a test calls remove() itself and
        // the destructor follows.
        module.clear();
    }
    // Covers a test that leaves early through a failed ASSERT: the default sink is still put back
    // for the tests after it.
    ~PassingSink() { remove(); }
};
} // namespace

TEST_F(SystemAudioCaptureTest, DeliversWhatTheSinkPlaysInBothChannels)
{
    SystemAudioCapture capture(factory());
    Levels levels;
    capture.setOnBuffer([&](AudioBufferPtr buffer) { levels.take(buffer); });

    EventLoop::await(capture.stop()); // before any start: nothing happens
    EXPECT_FALSE(capture.isRunning());

    EventLoop::await(capture.start());
    EXPECT_TRUE(capture.isRunning());
    EventLoop::await(capture.start()); // already running: no second stream
    // The factory ran once, so the second start() did not open another source.
    EXPECT_EQ(sourcesMade, 1);

    ASSERT_TRUE(hearSpeech(levels)) << "peak " << levels.loudest();
    EXPECT_EQ(levels.format, (AudioFormat{48000, 2}));

    EventLoop::await(capture.stop());
    EXPECT_FALSE(capture.isRunning());
    // Emptied only after the stop has completed, so any buffer counted from here on would be one
    // delivered too late.
    levels.clear();
    EventLoop::runFor(200);
    EXPECT_EQ(levels.count(), 0);
}

TEST_F(SystemAudioCaptureTest, ACaptureWhoseDeviceGoesAwayStopsAndCanBeRestarted)
{
    SystemAudioCapture capture(factory());
    Levels levels;
    capture.setOnBuffer([&](AudioBufferPtr buffer) { levels.take(buffer); });
    QSignalSpy died(&capture, &SystemAudioCapture::stoppedWithError);

    PassingSink passing;
    ASSERT_FALSE(passing.module.isEmpty());
    // Has to come after PassingSink has changed the default output, because the capture must be on
    // that sink's monitor for remove() to pull it away.
    EventLoop::await(capture.start());
    passing.remove();
    ASSERT_TRUE(EventLoop::runUntil([&] { return died.count() == 1; }, 10000));
    EXPECT_FALSE(capture.isRunning());

    EventLoop::await(capture.start());
    EXPECT_TRUE(capture.isRunning());
    // The restart asked the factory for a new source and did not reuse the one that died.
    EXPECT_EQ(sourcesMade, 2);
    ASSERT_TRUE(hearSpeech(levels));
    EventLoop::await(capture.stop());
    // Still one report: stopping on request is not announced as an error.
    EXPECT_EQ(died.count(), 1);
}

TEST_F(SystemAudioCaptureTest, AnUnreachableServerFailsTheStart)
{
    // The variable belongs to the whole process, so the old value is kept and put back before the
    // checks below and the second start.
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + dir.filePath(QStringLiteral("no-such-socket")).toUtf8());
    SystemAudioCapture capture(factory());
    bool threw = false;
    try {
        EventLoop::await(capture.start());
    } catch (const SystemAudioCapture::CaptureError &error) {
        threw = true;
        EXPECT_EQ(error.kind, SystemAudioCapture::CaptureError::Kind::startFailed);
        // Only the prefix is compared, since the detail after the colon comes from the failed
        // connection.
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("SCStream.startCapture failed: ")));
    }
    qputenv("PULSE_SERVER", server);
    EXPECT_TRUE(threw);
    EXPECT_FALSE(capture.isRunning());

    EventLoop::await(capture.start()); // the server is back: a new attempt works
    EXPECT_TRUE(capture.isRunning());
    EventLoop::await(capture.stop());
}

TEST(SystemAudioCaptureError, Texts)
{
    using E = SystemAudioCapture::CaptureError;
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    EXPECT_EQ((E{E::Kind::noDisplays, {}}).text(), QStringLiteral("No display available for ScreenCaptureKit."));
    EXPECT_EQ((E{E::Kind::streamSetup, QStringLiteral("x")}).text(), QStringLiteral("SCStream setup failed: x"));
    EXPECT_EQ((E{E::Kind::startFailed, QStringLiteral("y")}).text(), QStringLiteral("SCStream.startCapture failed: y"));
}

// The whole system-audio channel: sentences played into the sink come out as one file each.
TEST_F(SystemAudioCaptureTest, SpokenSentencesFromTheSinkBecomeOneUtteranceFileEach)
{
    const QString speech = dir.filePath(QStringLiteral("sentences.wav"));
    // makeSpeech puts the 1.8 seconds before, between and after the two sentences, so the
    // recording also ends in silence and not in the middle of speech.
    ASSERT_TRUE(LiveAudio::makeSpeech(dir.path(),
                                      {QStringLiteral("Tell me about a project you are proud of."),
                                       QStringLiteral("What would you do differently next time?")},
                                      1.8, 48000, 2, speech));
    const QString out = dir.filePath(QStringLiteral("utterances"));
    QDir().mkpath(out);

    UtteranceChunker chunker(out);
    std::atomic<int> files = 0;
    chunker.setOnUtterance([&](const QString &) { ++files; });
    // The chunker is given the format before the capture starts, so it is known when the first
    // buffer arrives.
    chunker.prepare(AudioFormat{SystemAudioCapture::sampleRate, SystemAudioCapture::channels});

    // Declared after the chunker and therefore destroyed before it, as the callback holds a
    // reference to the chunker.
    SystemAudioCapture capture(factory());
    capture.setOnBuffer([&](AudioBufferPtr buffer) { chunker.ingest(std::move(buffer)); });
    EventLoop::await(capture.start());
    QProcess *player = LiveAudio::play(speech, &owner);
    ASSERT_TRUE(EventLoop::runUntil([&] { return player->state() == QProcess::NotRunning; }, 60000));
    // The result is left unchecked on purpose of order: after a timeout the shutdown below still
    // runs, and the count check then reports the failure.
    EventLoop::runUntil([&] { return files == 2; }, 10000);
    // Clearing comes first because it waits for a buffer still inside the callback; after it no
    // ingest() can overlap finalize().
    capture.setOnBuffer({});
    EventLoop::await(capture.stop());
    chunker.finalize();

    EXPECT_EQ(files, 2);
    EXPECT_EQ(QDir(out).entryList({QStringLiteral("plx-utterance-*.wav")}, QDir::Files).size(), 2);
}

namespace {
// The lambda shares ownership of the state, so the test can go on steering and inspecting a source
// it has handed over. Sources made by one factory share that state, and their starts and stops add
// up.
SystemAudioCapture::SourceFactory fakeFactory(const std::shared_ptr<FakeSystemAudioSource::State> &state)
{
    return [state] { return std::make_unique<FakeSystemAudioSource>(state); };
}

// Builds interleaved samples at a constant level: 480 frames become 960 samples, or 10 ms at 48
// kHz. Zero frames give a buffer that exists but is empty, which is a different case from a null
// pointer.
AudioBufferPtr stereo(std::size_t frames)
{
    auto buffer = std::make_shared<AudioBuffer>();
    buffer->format = AudioFormat{48000, 2};
    buffer->samples.assign(frames * 2, 0.25f);
    return buffer;
}
} // namespace

TEST(SystemAudioCaptureWithFake, MapsStartFailuresToTheCaptureErrors)
{
    using Kind = SystemAudioSource::Error::Kind;
    using CaptureKind = SystemAudioCapture::CaptureError::Kind;
    // Four source errors map onto three capture errors: an unavailable server and a failed start
    // both come out as startFailed.
    const struct {
        Kind source;
        CaptureKind capture;
    } cases[] = {
        {Kind::serverUnavailable, CaptureKind::startFailed},
        {Kind::noOutputDevice, CaptureKind::noDisplays},
        {Kind::streamSetup, CaptureKind::streamSetup},
        {Kind::startFailed, CaptureKind::startFailed},
    };
    for (const auto &c : cases) {
        auto state = std::make_shared<FakeSystemAudioSource::State>();
        state->failStartWith = SystemAudioSource::Error{c.source, QStringLiteral("why")};
        SystemAudioCapture capture(fakeFactory(state));
        // Stays empty when nothing is thrown, and an empty optional equals no kind, so a start
        // that wrongly succeeds fails the comparison too.
        std::optional<CaptureKind> thrown;
        try {
            EventLoop::await(capture.start());
        } catch (const SystemAudioCapture::CaptureError &error) {
            thrown = error.kind;
        }
        EXPECT_EQ(thrown, c.capture) << int(c.source);
        EXPECT_FALSE(capture.isRunning());

        state->failStartWith.reset(); // a failed start leaves it stopped: the next one tries again
        EventLoop::await(capture.start());
        EXPECT_TRUE(capture.isRunning());
        // The failed attempt counts as well: one start that threw and one that worked.
        EXPECT_EQ(state->starts, 2);
        EXPECT_EQ(state->format, (AudioFormat{48000, 2}));
    }
}

TEST(SystemAudioCaptureWithFake, EmptyBuffersNeverReachTheOwnerAndAClearedCallbackGetsNothing)
{
    auto state = std::make_shared<FakeSystemAudioSource::State>();
    SystemAudioCapture capture(fakeFactory(state));
    std::vector<qsizetype> frames;
    // Needs no lock, as push() is called on the test's own thread here and the result is compared
    // straight afterwards.
    capture.setOnBuffer([&](AudioBufferPtr buffer) { frames.push_back(buffer->frameCount()); });
    EventLoop::await(capture.start());
    state->push(stereo(0));
    state->push(stereo(480));
    // The callback dereferences its buffer, so a null one has to be dropped before it gets there.
    state->push(nullptr);
    capture.setOnBuffer({});
    state->push(stereo(480));
    EXPECT_EQ(frames, (std::vector<qsizetype>{480}));
    EventLoop::await(capture.stop());
    EXPECT_EQ(state->stops, 1);
    EventLoop::await(capture.stop()); // already stopped: nothing more
    EXPECT_EQ(state->stops, 1);
}

// The owner clears the callback and then frees what it feeds (an interview ending): a buffer
// already inside the callback on the stream's thread must be done with by then.
TEST(SystemAudioCaptureWithFake, ClearingTheCallbackWaitsForABufferStillInIt)
{
    auto state = std::make_shared<FakeSystemAudioSource::State>();
    SystemAudioCapture capture(fakeFactory(state));
    std::promise<void> entered;
    std::atomic<bool> clearing = false;
    std::atomic<bool> done = false;
    capture.setOnBuffer([&](AudioBufferPtr) {
        entered.set_value();
        // Returns at once if the flag is already true, so it does not matter whether the
        // notification comes before or after this wait begins.
        clearing.wait(false);
        // Lingers, as a stream thread the machine has put aside does.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Set last, so that it reads true only when the callback has run to its end.
        done = true;
    });
    EventLoop::await(capture.start());
    // Pushed from a thread of its own because the callback blocks until the test thread sets the
    // flag below; pushing from here would never return.
    std::thread stream([&] { state->push(stereo(480)); });
    const bool reached = entered.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Set whether or not the callback was reached; otherwise a late callback would wait forever
    // and the join would hang.
    clearing = true;
    clearing.notify_all();
    if (!reached) {
        // FAIL() returns from the test, and destroying a thread that has not been joined would
        // terminate the process.
        stream.join();
        FAIL() << "the buffer never reached the callback";
    }
    capture.setOnBuffer({});
    // An EXPECT and not an ASSERT, so that a failure still reaches the join below.
    EXPECT_TRUE(done) << "the callback was still running after it was cleared";
    stream.join();
    EventLoop::await(capture.stop());
}

TEST(SystemAudioCaptureWithFake, ADyingCaptureIsReportedOnceAndAStaleReportIsIgnored)
{
    auto state = std::make_shared<FakeSystemAudioSource::State>();
    SystemAudioCapture capture(fakeFactory(state));
    QSignalSpy died(&capture, &SystemAudioCapture::stoppedWithError);
    QSignalSpy running(&capture, &SystemAudioCapture::isRunningChanged);

    EventLoop::await(capture.start());
    state->die(QStringLiteral("device unplugged"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return died.count() == 1; }));
    EXPECT_EQ(died.at(0).at(0).toString(), QStringLiteral("device unplugged"));
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(state->stops, 1);
    // One change to running and one back; the death does not signal twice.
    EXPECT_EQ(running.count(), 2);

    // A failure that arrives after the owner stopped the capture changes nothing.
    EventLoop::await(capture.start());
    // Copied while this run is active, so that its failure handler can still be called after the
    // stop, as a late report from the stream would.
    auto handlers = state->handlers;
    EventLoop::await(capture.stop());
    handlers.onFailure(QStringLiteral("late"));
    // Gives a report that was queued to the event loop time to arrive before the count is checked.
    EventLoop::runFor(100);
    EXPECT_EQ(died.count(), 1);
    EXPECT_FALSE(capture.isRunning());
}
