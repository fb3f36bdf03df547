// The microphone recorder against the test desktop's PulseAudio null sink (what is played into
// the sink is what the microphone hears), and the permission gate in front of it.
#include "platform/AppPaths.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "support/EventLoop.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/LogCapture.h"
#include "support/SpeechClip.h"
#include "voice/recording/AudioCaptureManager.h"
#include "voice/recording/MicPermissionGate.h"
#include "platform/audio/WavAudio.h"
#include "voice/recording/WavRecorder.h"

#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {
// Recordings still in the app's temporary folder, found by the prefix the recorder gives its
// files.
QStringList recordings()
{
    return QDir(AppPaths::tempDir()).entryList({QStringLiteral("brenvoll-ptt-*")}, QDir::Files);
}

class Gate : public testing::Test
{
protected:
    void SetUp() override
    {
        // The gate's state is static and outlives a test, so a grant remembered by an earlier one
        // would otherwise decide this one.
        MicPermissionGate::resetForTesting();
        MicPermissionGate::setAccess(access);
    }
    // Shared with the gate, so a test can change the status, answer requests and count them after
    // handing it over.
    std::shared_ptr<FakeMicrophoneAccess> access = std::make_shared<FakeMicrophoneAccess>();
};

class Recorder : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QMediaDevices::defaultAudioInput().isNull())
            GTEST_SKIP() << "no audio input (run inside scripts/with-test-services.sh)";
        MicPermissionGate::resetForTesting();
        MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    }
    // Runs while `manager` still exists, so a recording must have been removed by stop(); the
    // manager's destructor comes too late to help.
    void TearDown() override { EXPECT_TRUE(recordings().isEmpty()); }
    AudioCaptureManager manager;
};
} // namespace

TEST_F(Gate, AuthorisedAtFirstAskIsRememberedWithoutAsking)
{
    access->status = MicrophoneAccess::Status::Authorized;
    EXPECT_TRUE(EventLoop::await(MicPermissionGate::ensureGranted()));
    access->status = MicrophoneAccess::Status::Denied; // a later change is not seen this run
    EXPECT_TRUE(EventLoop::await(MicPermissionGate::ensureGranted()));
    // An access that already reports Authorized is taken at its word, with no request made; the
    // second call is answered from memory.
    EXPECT_EQ(access->requests, 0);
}

TEST_F(Gate, RefusalIsAskedAgainSoAMicrophoneThatAppearsLaterRecords)
{
    // No input at launch (the sound server is not up yet): refused.
    auto atLaunch = MicPermissionGate::ensureGranted();
    // Answers the request the call above left open; until then its future stays pending.
    access->answer(false);
    EXPECT_FALSE(EventLoop::await(std::move(atLaunch)));
    auto stillNone = MicPermissionGate::ensureGranted();
    access->answer(false);
    EXPECT_FALSE(EventLoop::await(std::move(stillNone)));
    // Two refusals, two requests: unlike a grant, a refusal is not remembered.
    EXPECT_EQ(access->requests, 2);

    // The device appears; the next press records without a restart, and the grant then holds.
    if (QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "no audio input (run inside scripts/with-test-services.sh)";
    // From here on the fake reports a grant without being asked, as it would once a device is
    // there.
    access->status = MicrophoneAccess::Status::Authorized;
    AudioCaptureManager manager;
    EventLoop::await(manager.start());
    ASSERT_NE(manager.recorder(), nullptr);
    EXPECT_TRUE(manager.recorder()->isRecording());
    EventLoop::runFor(200);
    manager.stop();
    // With the access back at Denied, a further yes can come just from the grant remembered during
    // start(). The count stays at 2 because neither the start nor this call had to ask.
    access->status = MicrophoneAccess::Status::Denied;
    EXPECT_TRUE(EventLoop::await(MicPermissionGate::ensureGranted()));
    EXPECT_EQ(access->requests, 2);
}

TEST_F(Gate, OverlappingFirstCallsEachAsk)
{
    auto a = MicPermissionGate::ensureGranted();
    // Made before any answer, so it finds no remembered grant and puts its own request; the single
    // answer below completes both.
    auto b = MicPermissionGate::ensureGranted();
    access->answer(true);
    EXPECT_TRUE(EventLoop::await(std::move(a)));
    EXPECT_TRUE(EventLoop::await(std::move(b)));
    EXPECT_EQ(access->requests, 2);
}

TEST_F(Gate, RefusedMicrophoneMeansNoRecordingAndNoFile)
{
    AudioCaptureManager manager;
    auto start = manager.start();
    access->answer(false);
    try {
        // The refusal arrives as an exception from the awaited start, not as a return value.
        EventLoop::await(std::move(start));
        FAIL() << "expected permissionDenied";
    } catch (const AudioCaptureManager::CaptureError &error) {
        EXPECT_EQ(error.kind(), AudioCaptureManager::CaptureError::Kind::PermissionDenied);
        EXPECT_EQ(error.description(), QStringLiteral("microphone permission denied"));
    }
    // No recorder is left in the manager and no file on disk, so the refusal came before anything
    // was created.
    EXPECT_EQ(manager.recorder(), nullptr);
    EXPECT_TRUE(recordings().isEmpty());
}

TEST_F(Gate, StopDuringThePermissionWaitCancelsThePendingStart)
{
    AudioCaptureManager manager;
    auto start = manager.start();
    // Returns nothing, as there is no clip yet, but it still has to cancel the start that is
    // waiting.
    EXPECT_FALSE(manager.stop().has_value()); // the key is released before the answer comes
    access->answer(true);
    // The cancelled start ends normally: the grant came, so there is no error to throw, and just
    // the recorder stays absent.
    EventLoop::await(std::move(start));
    // The microphone must not stay open until some later stop().
    EXPECT_EQ(manager.recorder(), nullptr);
    EXPECT_TRUE(recordings().isEmpty());
}

TEST_F(Recorder, RecordsWhatIsPlayedAsA16kMonoWav)
{
    QTemporaryDir dir;
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(SpeechClip::make(QStringLiteral("Testing the microphone, one two three."), speech));

    QElapsedTimer elapsed;
    // Started before the recorder, so the time measured includes opening the device; the lower
    // bound on the rate leaves room for that.
    elapsed.start();
    EventLoop::await(manager.start());
    ASSERT_NE(manager.recorder(), nullptr);
    const QString name = QFileInfo(manager.recorder()->path()).fileName();
    // A UUID in capitals follows the prefix: groups of 8, 4, 4, 4 and 12 hexadecimal digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^brenvoll-ptt-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$")).match(name).hasMatch());
    // The file holds what was said into the microphone, so group and others must not be able to
    // read it.
    EXPECT_EQ(QFileInfo(manager.recorder()->path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    EventLoop::runFor(300);
    // Level before anything is played, the baseline for the loud reading below.
    const double quiet = manager.pollLevel();
    QProcess player;
    player.start(QStringLiteral("paplay"), {speech});
    double loudest = 0;
    // The level is read on each pass of the wait and the highest is kept, since one reading could
    // fall into a pause between words.
    ASSERT_TRUE(EventLoop::runUntil([&] {
        loudest = std::max(loudest, manager.pollLevel());
        return player.state() == QProcess::NotRunning;
    }, 60000));
    EventLoop::runFor(300);
    // Read before stop(), so the time needed to close the recording does not lower the rate.
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    const auto clip = manager.stop();
    ASSERT_TRUE(clip.has_value());
    EXPECT_EQ(manager.recorder(), nullptr);

    EXPECT_LT(quiet, 0.05);
    EXPECT_GT(loudest, 0.2);

    // A plain 44-byte header whose sizes match the file.
    const QByteArray &data = clip->data;
    // The checks below read at fixed offsets up to byte 43, so a shorter file has to end the test
    // here.
    ASSERT_GT(data.size(), 44);
    EXPECT_EQ(data.left(4), QByteArray("RIFF"));
    EXPECT_EQ(data.mid(8, 8), QByteArray("WAVEfmt "));
    // The RIFF size leaves out the first 8 bytes and the data size the whole header: a file of
    // 32044 bytes must say 32036 here and 32000 at offset 40.
    EXPECT_EQ(qFromLittleEndian<quint32>(data.constData() + 4), quint32(data.size() - 8));
    EXPECT_EQ(data.mid(36, 4), QByteArray("data"));
    EXPECT_EQ(qFromLittleEndian<quint32>(data.constData() + 40), quint32(data.size() - 44));
    const auto audio = WavAudio::parse(data);
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->sampleRate, 16000);
    EXPECT_EQ(audio->channels.size(), 1u);

    // About 32,000 bytes a second of wall-clock time (the start and the device's buffering
    // take a little), and the duration reported agrees with the bytes.
    const double rate = (data.size() - 44) / seconds;
    // 16000 samples a second of 2 bytes each make 32000, so the rate must lie between 27200 and
    // 35200. A stereo recording or one at 44.1 kHz would be far above that.
    EXPECT_GT(rate, 32000 * 0.85) << rate;
    EXPECT_LT(rate, 32000 * 1.1) << rate;
    EXPECT_NEAR(clip->durationSec, (data.size() - 44) / 32000.0, 0.5);
}

TEST_F(Recorder, SecondStartIsANoOpAndEachRecordingGetsItsOwnName)
{
    EventLoop::await(manager.start());
    // Belongs to the manager and is compared just while the recording runs; the path is copied, as
    // it is needed after stop().
    WavRecorder *first = manager.recorder();
    const QString firstPath = first->path();
    EventLoop::await(manager.start());
    // The same recorder and its file are still there, so the second start neither replaced nor
    // restarted the recording.
    EXPECT_EQ(manager.recorder(), first);
    EXPECT_TRUE(QFile::exists(firstPath));
    EventLoop::runFor(300);
    ASSERT_TRUE(manager.stop().has_value());
    // stop() deletes the file; the clip carries its bytes in memory.
    EXPECT_FALSE(QFile::exists(firstPath));

    EventLoop::await(manager.start());
    EXPECT_NE(manager.recorder()->path(), firstPath);
    EventLoop::runFor(300);
    ASSERT_TRUE(manager.stop().has_value());
}

TEST_F(Recorder, StopWithoutRecordingOrRightAfterStartGivesNothing)
{
    LogCapture log;
    // With nothing recording, stop() returns empty and logs nothing, unlike the stop right after a
    // start below.
    EXPECT_FALSE(manager.stop().has_value());
    EXPECT_TRUE(log.startingWith(QStringLiteral("Brenvoll AudioCapture:")).isEmpty());
    EventLoop::await(manager.start());
    // The event loop gets no turn between start and stop, so no audio has been counted.
    EXPECT_FALSE(manager.stop().has_value()); // no recorded time yet: zero-duration clip
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll AudioCapture: stopped after 0.0s"))) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll AudioCapture: zero-duration clip")));
    EXPECT_EQ(manager.recorder(), nullptr);
    // Without a recorder the level is 0, so a meter may go on polling after the stop.
    EXPECT_EQ(manager.pollLevel(), 0.0);
}

// What the pill shows after "Mic: " names what runs here: the sound server, not another
// platform's recorder.
TEST(CaptureError, DescriptionsNameTheSoundServer)
{
    using Kind = AudioCaptureManager::CaptureError::Kind;
    // The underlying text is added after a colon for RecorderStart and CreateRecorder, and without
    // one RecorderStart's sentence ends with no colon. SoundServerMissing leaves "Connection
    // refused" out and says instead when recording will work again.
    const struct {
        Kind kind;
        QString underlying;
        QString description;
    } cases[] = {
        {Kind::RecorderStart, {}, QStringLiteral("the sound server did not start the recording")},
        {Kind::RecorderStart, QStringLiteral("No such entity"), QStringLiteral("the sound server did not start the recording: No such entity")},
        {Kind::SoundServerMissing, QStringLiteral("Connection refused"),
         QStringLiteral("no sound server is running; recording works again once it is back")},
        {Kind::PermissionDenied, {}, QStringLiteral("microphone permission denied")},
        {Kind::CreateRecorder, QStringLiteral("disk full"), QStringLiteral("couldn't create recorder: disk full")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AudioCaptureManager::CaptureError(c.kind, c.underlying).description(), c.description);
}
