/*
 * Exercises SharedMicCapture mostly against a live sound server, and once against a fake input.
 * The fixture skips its tests when no server answers, and otherwise synthesises a mono 48 kHz clip
 * to play into the default sink. Consumers run on the capture thread and record what they get in a
 * Heard, whose mutex lets the test thread poll it from the event loop. The tests then compare
 * those records across adding and removing consumers, and across stopping and restarting.
 */
#include "voice/live/SharedMicCapture.h"

#include "support/EventLoop.h"
#include "support/FakeMicrophoneSource.h"
#include "voice/live/LiveAudioFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

namespace {
// One consumer's view of the stream, written on the capture thread.
struct Heard {
    std::mutex lock;
    int buffers = 0;
    float peak = 0;
    std::vector<const AudioBuffer *> seen;

    void take(const AudioBufferPtr &buffer)
    {
        std::lock_guard guard(lock);
        ++buffers;
        // Only the address is kept, as an identity to compare between consumers. It does not keep
        // the buffer alive, so it must not be dereferenced later.
        if (seen.size() < 200)
            seen.push_back(buffer.get());
        for (float x : buffer->samples)
            peak = std::max(peak, std::fabs(x));
    }
    int count()
    {
        std::lock_guard guard(lock);
        return buffers;
    }
    float loudest()
    {
        std::lock_guard guard(lock);
        return peak;
    }
};

class SharedMicCaptureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!LiveAudio::haveSoundServer())
            GTEST_SKIP() << "no sound server; run inside scripts/with-test-services.sh";
        ASSERT_TRUE(LiveAudio::makeSpeech(dir.path(), {QStringLiteral("Testing the microphone, one two three.")},
                                          0.3, 48000, 1, clip));
    }

    QTemporaryDir dir;
    // Initialised from dir, so it has to stay declared after it.
    QString clip = dir.filePath(QStringLiteral("clip.wav"));
    QObject owner;
};
} // namespace

TEST_F(SharedMicCaptureTest, TwoConsumersHearTheSameBuffersAndARemovedOneStops)
{
    SharedMicCapture capture;
    Heard first, second;
    std::mutex orderLock;
    std::vector<int> order; // which consumer ran, call by call, once both are registered
    std::atomic<bool> both = false;
    const qint64 a = capture.addConsumer([&](const AudioBufferPtr &buffer, qint64) {
        first.take(buffer);
        std::lock_guard guard(orderLock);
        if (both && order.size() < 40)
            order.push_back(1);
    });
    ASSERT_TRUE(capture.start());
    const qint64 b = capture.addConsumer([&](const AudioBufferPtr &buffer, qint64) {
        second.take(buffer);
        std::lock_guard guard(orderLock);
        if (both && order.size() < 40)
            order.push_back(2);
    });
    // Set only once both consumers are registered; recording earlier would log the first
    // consumer's lone calls as 1, 1 and break the alternation check.
    both = true;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_TRUE(capture.start()); // already running

    QProcess *player = LiveAudio::play(clip, &owner);
    // Waits for a peak and not for a buffer count, since a buffer may hold nothing but silence.
    ASSERT_TRUE(EventLoop::runUntil([&] { return first.loudest() > 0.05f && second.loudest() > 0.05f; }, 30000))
        << "peaks " << first.loudest() << " " << second.loudest();
    player->waitForFinished(30000);

    {
        // Every buffer goes to the first consumer and then to the second, the same object to both.
        std::scoped_lock guard(first.lock, second.lock, orderLock);
        // All three locks are held in this block, which keeps the records still while they are
        // compared. Calling count() or loudest() here would lock the same mutex twice.
        const std::set<const AudioBuffer *> firstSeen(first.seen.begin(), first.seen.end());
        int shared = 0;
        for (const auto *buffer : second.seen)
            shared += firstSeen.count(buffer) ? 1 : 0;
        // Some overlap is enough: the first consumer was registered earlier, so its 200 recorded
        // addresses may start before the second one's.
        EXPECT_GT(shared, 0);
        ASSERT_GT(order.size(), 4u);
        for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_NE(order[i], order[i - 1]) << "call " << i; // 1, 2, 1, 2, ...
        if (order[0] == 2) // the flag may have been set between the two calls of one buffer
            order.erase(order.begin());
        EXPECT_EQ(order[0], 1);
    }

    capture.removeConsumer(a);
    EventLoop::runFor(100); // a delivery under way may still reach it once
    const int stoppedAt = first.count();
    const int secondBefore = second.count();
    // The second consumer must move on by more than five buffers, which proves the stream is alive
    // and that the first is quiet because it was removed.
    ASSERT_TRUE(EventLoop::runUntil([&] { return second.count() > secondBefore + 5; }, 10000));
    EXPECT_EQ(first.count(), stoppedAt);

    // Ids are not reused: 1 was freed above, yet the next consumer gets 3.
    EXPECT_EQ(capture.addConsumer([](const AudioBufferPtr &, qint64) {}), 3);
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
}

TEST_F(SharedMicCaptureTest, StopThenStartDeliversToTheConsumersStillRegistered)
{
    SharedMicCapture capture;
    Heard heard;
    // Starts below zero so that a first buffer stamped 0 still passes the strictly-greater check.
    qint64 lastTime = -1;
    capture.addConsumer([&](const AudioBufferPtr &buffer, qint64 when) {
        heard.take(buffer);
        EXPECT_EQ(buffer->frameCount(), SharedMicCapture::framesPerBuffer);
        EXPECT_GT(when, lastTime);
        lastTime = when;
    });
    capture.stop(); // not running: nothing happens
    ASSERT_TRUE(capture.start());
    ASSERT_TRUE(EventLoop::runUntil([&] { return heard.count() > 3; }, 10000));
    capture.stop();
    capture.stop();
    EventLoop::runFor(100);
    const int afterStop = heard.count();
    EventLoop::runFor(300);
    EXPECT_EQ(heard.count(), afterStop);

    lastTime = -1; // a fresh capture counts from zero again
    ASSERT_TRUE(capture.start());
    // Nobody is added again after the restart, so a growing count shows that the registration
    // survived stop().
    ASSERT_TRUE(EventLoop::runUntil([&] { return heard.count() > afterStop + 3; }, 10000));
    capture.stop();
}

TEST(SharedMicCapture, AnInputWithoutAFormatDoesNotStart)
{
    auto state = std::make_shared<FakeMicrophoneSource::State>();
    state->input = {true, std::nullopt}; // a sound server without a microphone
    SharedMicCapture capture([state] { return std::make_unique<FakeMicrophoneSource>(state); });
    int calls = 0;
    capture.addConsumer([&](const AudioBufferPtr &, qint64) { ++calls; });
    EXPECT_FALSE(capture.start());
    EXPECT_FALSE(capture.isRunning());
    EventLoop::runFor(100);
    EXPECT_EQ(calls, 0);
}
