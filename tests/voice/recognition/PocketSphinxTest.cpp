// The real engines on real speech: espeak-ng sentences decoded by PocketSphinx, directly from a
// file and from the (virtual) microphone.
#include "platform/AppPaths.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "platform/linux/PocketSphinxDecoder.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "support/EventLoop.h"
#include "support/SpeechClip.h"
#include "voice/recognition/AppleSpeechClient.h"
#include "voice/recording/AudioCaptureManager.h"
#include "voice/recognition/LocalWhisperClient.h"
#include "voice/recording/MicPermissionGate.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
const QString kSentence = QStringLiteral("I would like to order a pizza with cheese and a cold drink.");
const QStringList kKeyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"),
                               QStringLiteral("pizza")};

// The client gets a function that makes the engine, not an engine. The caller owns the returned
// pointer; the tests put it straight into a unique_ptr.
LocalWhisperClient *makeClient()
{
    return new LocalWhisperClient([] { return std::make_unique<PocketSphinxEngine>(); }, [] { return QString(); });
}

// WAV files in the app's temporary folder, where a transcription must leave none. The pattern
// takes in any WAV there, so a file left by something else also fails the check.
QStringList leftovers()
{
    return QDir(AppPaths::tempDir()).entryList({QStringLiteral("*.wav")}, QDir::Files);
}
} // namespace

class PocketSphinx : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!PocketSphinxDecoder::modelFilesPresent())
            GTEST_SKIP() << "no PocketSphinx model installed";
    }
    // Working folder for the generated speech; it is not the folder leftovers() looks in.
    QTemporaryDir dir;
};

TEST_F(PocketSphinx, TranscribesSpokenSentenceThroughTheOnDeviceClient)
{
    // An empty result means the speech tools failed; asserting it here keeps that apart from a
    // recognition failure.
    const QByteArray wav = SpeechClip::bytes(kSentence, dir.path());
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng/sox failed";
    std::unique_ptr<LocalWhisperClient> client(makeClient());
    EXPECT_EQ(client->engineName(), QStringLiteral("PocketSphinx"));
    // Loading is asynchronous, so it is awaited before the status is read.
    EventLoop::await(client->ensureLoaded(), 60000);
    ASSERT_EQ(client->status().kind, LocalWhisperClient::Status::Kind::Ready) << client->statusText().toStdString();
    const QString text = EventLoop::await(client->transcribe(wav), 60000);
    EXPECT_GE(SpeechClip::wordsHeard(text, kKeyWords), 3) << text.toStdString();
    // The client's text must come without white space at either end.
    EXPECT_EQ(text, text.trimmed());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PocketSphinx, RefusesALanguageItHasNoModelFor)
{
    const QByteArray wav = SpeechClip::bytes(kSentence, dir.path());
    std::unique_ptr<LocalWhisperClient> client(makeClient());
    // The engine is loaded first, so the error below comes from the language and not from a model
    // that is still missing.
    EventLoop::await(client->ensureLoaded(), 60000);
    try {
        // The await rethrows the client's error here; if none comes, FAIL() marks the test as
        // failed.
        EventLoop::await(client->transcribe(wav, QStringLiteral("fr")), 60000);
        FAIL() << "expected an error";
    } catch (const LocalWhisperClient::ClientError &error) {
        EXPECT_EQ(error.kind(), LocalWhisperClient::ClientError::Kind::TranscribeFailed);
        // Just the prefix is fixed, engine name and step; the reason after it is free to change.
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("PocketSphinx transcribe: "))) << error.what();
    }
    // The temporary file has to go on the error path too, not just after a success.
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PocketSphinx, OsRecogniserRoleTranscribesAfterCuttingSilences)
{
    const QString path = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(SpeechClip::make(kSentence, path));
    // A second of silence before and after, which the client cuts out.
    const QString padded = dir.filePath(QStringLiteral("padded.wav"));
    // sox's "pad 1 1" adds one second at the start and one at the end, so a clip of 4 s becomes 6
    // s.
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {path, padded, QStringLiteral("pad"), QStringLiteral("1"), QStringLiteral("1")}), 0);
    QFile file(padded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The authorization is shared by the whole class and not kept per client, so an answer from an
    // earlier test would otherwise carry over.
    AppleSpeechClient::resetAuthorizationForTesting();
    AppleSpeechClient client(std::make_shared<PocketSphinxRecognizer::Service>());
    const QString text = EventLoop::await(client.transcribe(file.readAll()), 60000);
    EXPECT_GE(SpeechClip::wordsHeard(text, kKeyWords), 3) << text.toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
}

// Released models are freed (about 90 MB each) and the next request loads them again.
TEST_F(PocketSphinx, ReleasedModelsAreFreedAndTheNextRequestLoadsThemAgain)
{
    const QByteArray wav = SpeechClip::bytes(kSentence, dir.path());
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng/sox failed";
    AppleSpeechClient::resetAuthorizationForTesting();
    auto service = std::make_shared<PocketSphinxRecognizer::Service>();
    // The test keeps its own reference to the service, so that it can release the models and ask
    // about them behind the client.
    AppleSpeechClient client(service);
    // The first round loads the model and releases it; the second can succeed just by loading it
    // again.
    for (int round = 0; round < 2; ++round) {
        const QString text = EventLoop::await(client.transcribe(wav), 60000);
        // Two of the four key words are enough here: the point is that the model answers at all.
        EXPECT_GE(SpeechClip::wordsHeard(text, kKeyWords), 2) << round << ": " << text.toStdString();
        EXPECT_TRUE(service->holdsModels()) << round;
        service->releaseModels();
        // Waits for the release to finish; otherwise the next round could be served by the model
        // that is still there.
        EXPECT_TRUE(EventLoop::runUntil([&] { return !service->holdsModels(); }, 10000)) << round;
    }
}

TEST_F(PocketSphinx, ClipRecordedFromTheMicrophoneIsTranscribed)
{
    if (QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "no audio input (run inside scripts/with-test-services.sh)";
    const QString path = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(SpeechClip::make(kSentence, path));
    MicPermissionGate::resetForTesting();
    // Replaces the gate's access with the one that goes by the default input, after the reset has
    // dropped any remembered answer.
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());

    std::unique_ptr<LocalWhisperClient> client(makeClient());
    // The model is loaded before the recorder starts, so the wait for it does not end up as
    // silence in the clip.
    EventLoop::await(client->ensureLoaded(), 60000);
    AudioCaptureManager recorder;
    EventLoop::await(recorder.start());
    QProcess player;
    player.start(QStringLiteral("paplay"), {path});
    // QProcess is in its starting state as soon as start() returns, so this cannot pass before the
    // player has had its turn.
    ASSERT_TRUE(EventLoop::runUntil([&] { return player.state() == QProcess::NotRunning; }, 60000));
    // The player can exit while the last of the sound is still on its way through the sound
    // server; half a second more catches the end of the sentence.
    EventLoop::runFor(500);
    const auto clip = recorder.stop();
    ASSERT_TRUE(clip.has_value());
    const QString text = EventLoop::await(client->transcribe(clip->data), 60000);
    EXPECT_GE(SpeechClip::wordsHeard(text, kKeyWords), 3) << text.toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
}

// A dictation's model does not stay with an app that went back to rest: once no request has come
// for the idle delay it is freed, also after a load for a clip that never came; the next request
// loads it again.
TEST_F(PocketSphinx, TheFileModelGoesOnceUnusedForTheIdleDelay)
{
    const QByteArray wav = SpeechClip::bytes(kSentence, dir.path());
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng/sox failed";
    AppleSpeechClient::resetAuthorizationForTesting();
    auto service = std::make_shared<PocketSphinxRecognizer::Service>();
    // Shortened to 300 ms so that the test sees the release soon; nothing here calls
    // releaseModels(), so the delay alone must free the model.
    service->setIdleRelease(std::chrono::milliseconds(300));
    AppleSpeechClient client(service);

    // Loads the model without a clip, which starts the case of a load that no request follows.
    client.prepare();
    ASSERT_TRUE(EventLoop::runUntil([&] { return service->holdsModels(); }, 30000));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !service->holdsModels(); }, 30000)) << "a load for no clip kept the model";

    for (int round = 0; round < 2; ++round) {
        const QString text = EventLoop::await(client.transcribe(wav), 60000);
        EXPECT_GE(SpeechClip::wordsHeard(text, kKeyWords), 2) << round << ": " << text.toStdString();
        // Each round starts with the model gone, so the second also shows that an idle release can
        // be followed by a new load and another release.
        EXPECT_TRUE(EventLoop::runUntil([&] { return !service->holdsModels(); }, 30000)) << round;
    }
}
