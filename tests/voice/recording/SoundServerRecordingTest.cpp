// The microphone recorder against a sound server of the test's own that starts late, ends under
// a recording and comes back: every start reaches the server as it is then, with no restart of the
// program. (Its own process: the server's address is set before anything reaches for sound.)
#include "platform/AppPaths.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "platform/linux/PulseMicrophoneSource.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/PrivateSoundServer.h"
#include "support/QStringPrinter.h"
#include "voice/recording/AudioCaptureManager.h"
#include "voice/recording/MicPermissionGate.h"
#include "voice/recording/WavRecorder.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace {
QStringList recordings()
{
    return QDir(AppPaths::tempDir()).entryList({QStringLiteral("brenvoll-ptt-*")}, QDir::Files);
}

// Records until the recorder has written `seconds` of sound, then hands back the clip.
std::optional<AudioCaptureManager::Clip> recordFor(AudioCaptureManager &manager, double seconds)
{
    EventLoop::await(manager.start(), 30000);
    if (!manager.recorder() || !manager.recorder()->isRecording())
        return std::nullopt;
    EventLoop::runUntil([&] { return manager.recorder()->currentTime() >= seconds; }, 20000);
    return manager.stop();
}
} // namespace

TEST(SoundServerRecording, AServerThatStartsLateOrComesBackIsRecordedFrom)
{
    PrivateSoundServer sound;
    EnvironmentGuard server("PULSE_SERVER", sound.address());
    MicPermissionGate::resetForTesting();
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    AudioCaptureManager manager;

    // No server yet: the start says so, and leaves nothing behind.
    try {
        EventLoop::await(manager.start(), 30000);
        FAIL() << "recorded without a sound server";
    } catch (const AudioCaptureManager::CaptureError &error) {
        EXPECT_EQ(error.kind(), AudioCaptureManager::CaptureError::Kind::SoundServerMissing);
        EXPECT_EQ(error.description(), QStringLiteral("no sound server is running; recording works again once it is back"));
    }
    EXPECT_EQ(manager.recorder(), nullptr);
    EXPECT_TRUE(recordings().isEmpty());

    // The server starts: the next start records 16 kHz mono.
    ASSERT_TRUE(sound.start()) << sound.log().toStdString();
    const auto late = recordFor(manager, 0.3);
    ASSERT_TRUE(late.has_value());
    EXPECT_GE(late->durationSec, 0.3);
    EXPECT_GE(late->data.size(), 44 + qsizetype(late->durationSec * 32000)); // stopping drains what the server still sent

    // Ended under a recording: the recording ends there and says why.
    EventLoop::await(manager.start(), 30000);
    ASSERT_NE(manager.recorder(), nullptr);
    QSignalSpy interrupted(&manager, &AudioCaptureManager::interrupted);
    ASSERT_TRUE(EventLoop::runUntil([&] { return manager.recorder()->currentTime() > 0.2; }, 20000));
    sound.kill();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !interrupted.isEmpty(); }, 20000));
    EXPECT_EQ(interrupted.first().first().toString(), QStringLiteral("the sound server went away"));
    const auto cut = manager.stop();
    ASSERT_TRUE(cut.has_value());
    EXPECT_GT(cut->durationSec, 0.2);

    // Back on the same socket: recorded from again.
    ASSERT_TRUE(sound.start()) << sound.log().toStdString();
    const auto again = recordFor(manager, 0.3);
    ASSERT_TRUE(again.has_value());
    EXPECT_GE(again->durationSec, 0.3);
    EXPECT_TRUE(recordings().isEmpty());
}

// A server that takes the connection and then never answers (stopped, or hung) must not hold the
// caller: the start gives up with words of its own instead of waiting for libpulse's long timeout.
TEST(SoundServerRecording, AServerThatNeverAnswersEndsTheStartWithItsOwnWords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(dir.filePath(QStringLiteral("native"))));
    QList<QLocalSocket *> held; // accepted and kept open, never read
    QObject::connect(&silent, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *socket = silent.nextPendingConnection())
            held.append(socket);
    });
    EnvironmentGuard server("PULSE_SERVER", QStringLiteral("unix:") + silent.fullServerName());

    // The start blocks its caller, so it runs on a thread of its own while the test's loop accepts.
    PulseMicrophoneSource source;
    std::optional<MicrophoneSource::Error> failure;
    std::atomic_bool done = false;
    std::thread starter([&] {
        try {
            source.start({}, {});
        } catch (const MicrophoneSource::Error &error) {
            failure = error;
        }
        done = true;
    });
    EventLoop::runUntil([&] { return done.load(); }, 60000);
    starter.join();
    ASSERT_TRUE(failure.has_value()) << "a silent server was taken for a recording";
    EXPECT_EQ(failure->kind, MicrophoneSource::Error::Kind::serverUnavailable);
    EXPECT_EQ(failure->message, QStringLiteral("the sound server did not answer within 5 s"));
    EXPECT_FALSE(held.isEmpty()) << "the test's server was never reached";
}
