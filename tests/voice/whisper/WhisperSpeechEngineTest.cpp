/*
 * Runs the Whisper speech engine through LocalWhisperClient and on its own, and checks which
 * places a model may come from. The fixture gives each test an empty cache folder, so a model
 * downloaded by one cannot satisfy another. A failed load appears as a status when it goes through
 * the client, whereas calling load() directly throws.
 */
#include "voice/recognition/LocalWhisperClient.h"
#include "voice/whisper/ModelHubDownloader.h"
#include "voice/whisper/WhisperSpeechEngine.h"

#include "support/EventLoop.h"
#include "support/FakeModelHub.h"
#include "support/WhisperCheckpoints.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

std::unique_ptr<LocalWhisperClient> whisperClient()
{
    // The client receives a factory rather than a finished engine, so creating the engine is left
    // to the client.
    return std::make_unique<LocalWhisperClient>([] { return std::make_unique<WhisperSpeechEngine>(); },
                                                [] { return QString(); });
}

class WhisperSpeechEngineTest : public testing::Test
{
protected:
    // The cache member is constructed before SetUp() runs, so its path is ready here, and the
    // folder is removed only when the fixture is destroyed after TearDown().
    void SetUp() override { qputenv("XDG_CACHE_HOME", cache.path().toUtf8()); }
    // Runs even when an ASSERT ends the test early, so the hub and model choices do not leak into
    // the next test.
    void TearDown() override
    {
        qunsetenv("PARLUNE_MODEL_HUB_URL");
        qunsetenv("PARLUNE_WHISPER_MODEL");
    }
    QTemporaryDir cache;
};

TEST_F(WhisperSpeechEngineTest, DownloadsOnItsQueueThenTranscribesThroughTheClient)
{
    FakeModelHub hub;
    qputenv("PARLUNE_MODEL_HUB_URL", hub.url().toString().toUtf8());
    hub.addCheckpoint(QStringLiteral("someone/whisper-forced"), WhisperCheckpoints::checkpoint(QStringLiteral("forced")));
    qputenv("PARLUNE_WHISPER_MODEL", "someone/whisper-forced");

    auto client = whisperClient();
    EXPECT_EQ(client->engineName(), QStringLiteral("Whisper"));
    EventLoop::await(client->ensureLoaded(), 120000);
    // Awaiting ensureLoaded() does not tell success from failure; the status does.
    ASSERT_EQ(client->status().kind, LocalWhisperClient::Status::Kind::Ready) << client->statusText().toStdString();

    const QByteArray wav = readFile(QDir(WhisperCheckpoints::folder()).filePath(QStringLiteral("clip.wav")));
    EXPECT_EQ(EventLoop::await(client->transcribe(wav, QStringLiteral("en")), 60000), QStringLiteral("hello world"));
}

TEST_F(WhisperSpeechEngineTest, AModelThatCannotBeHadFailsTheLoad)
{
    qputenv("PARLUNE_MODEL_HUB_URL", "http://127.0.0.1:9");
    auto client = whisperClient();
    // The await returns normally even though the load fails. The reason is kept in the status, and
    // the later transcribe() call is what throws.
    EventLoop::await(client->ensureLoaded(), 60000);
    ASSERT_EQ(client->status().kind, LocalWhisperClient::Status::Kind::Failed);
    EXPECT_FALSE(client->status().error.isEmpty());
    EXPECT_THROW(EventLoop::await(client->transcribe(QByteArray("RIFF"))), LocalWhisperClient::ClientError);
}

TEST_F(WhisperSpeechEngineTest, IgnoresACheckpointPlantedInTheWorkingFolder)
{
    FakeModelHub hub; // knows no model, so only a download could have produced one
    qputenv("PARLUNE_MODEL_HUB_URL", hub.url().toString().toUtf8());
    QTemporaryDir work;
    // The folder has the same relative path as the default model id, so a lookup relative to the
    // working folder would find a complete checkpoint here.
    const QString planted = work.filePath(QStringLiteral("openai/whisper-large-v3-turbo"));
    QDir().mkpath(planted);
    const QString source = WhisperCheckpoints::checkpoint(QStringLiteral("forced"));
    for (const QString &name : QDir(source).entryList(QDir::Files))
        QFile::copy(QDir(source).filePath(name), QDir(planted).filePath(name));
    // The working folder belongs to the whole process, so the old one is kept and put back at the
    // end.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));

    // Returns an empty string on success and the message otherwise. Each call uses a new engine,
    // so no loaded state carries over, and exceptions of other types pass through and fail the
    // test.
    const auto loadError = [](const SpeechEngine::LoadOptions &options) {
        WhisperSpeechEngine engine;
        try {
            engine.load(options);
            return std::string();
        } catch (const SpeechEngine::Error &e) {
            return std::string(e.what());
        }
    };
    SpeechEngine::LoadOptions defaults;
    EXPECT_NE(loadError(defaults), "");
    // An error alone would not show where the engine looked, so the request log must also show
    // that it asked the hub for the default model.
    bool askedTheHub = false;
    for (const auto &request : hub.requests)
        askedTheHub |= request.path.startsWith("/openai/whisper-large-v3-turbo/resolve/main/");
    EXPECT_TRUE(askedTheHub);

    SpeechEngine::LoadOptions offline;
    offline.downloadWhenMissing = false;
    // With downloads off, the model must count as missing even though its files lie under the
    // working folder.
    EXPECT_NE(loadError(offline).find("not downloaded"), std::string::npos);

    // A relative folder is not a model id either.
    hub.requests.clear();
    qputenv("PARLUNE_WHISPER_MODEL", "./openai/whisper-large-v3-turbo");
    EXPECT_NE(loadError(defaults).find("absolute path"), std::string::npos);
    // The log was cleared just before this load, so an empty list shows the path was refused
    // before any request went out.
    EXPECT_TRUE(hub.requests.isEmpty());

    // The same folder named by its absolute path is the user's choice and loads.
    qputenv("PARLUNE_WHISPER_MODEL", planted.toUtf8());
    EXPECT_EQ(loadError(defaults), "");
    QDir::setCurrent(previous);
}

} // namespace
