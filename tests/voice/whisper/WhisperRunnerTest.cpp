/*
 * Loads engines by hub id or folder path and transcribes a clip, with a FakeModelHub serving the
 * files. The hub address and cache folder are passed through environment variables, which have to
 * be set before load() is called. Tasks are awaited through EventLoop with a time limit, and their
 * failures arrive as exceptions at the await.
 */
#include "voice/whisper/ModelHubDownloader.h"
#include "voice/whisper/WhisperRunner.h"

#include "support/EventLoop.h"
#include "support/FakeModelHub.h"
#include "support/WhisperCheckpoints.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QString clip()
{
    return QDir(WhisperCheckpoints::folder()).filePath(QStringLiteral("clip.wav"));
}
} // namespace

TEST(WhisperRunnerTest, LoadsFromTheHubAndTranscribesOffTheMainThread)
{
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    FakeModelHub hub;
    qputenv("PARLUNE_MODEL_HUB_URL", hub.url().toString().toUtf8());
    hub.addCheckpoint(QStringLiteral("someone/whisper-forced"), WhisperCheckpoints::checkpoint(QStringLiteral("forced")));

    qputenv("PARLUNE_WHISPER_MODEL", "someone/whisper-forced");
    // The variable wins while it is set, and removing it brings back the default, so the choice is
    // read anew on each call.
    EXPECT_EQ(WhisperRunner::selectedModel(), QStringLiteral("someone/whisper-forced"));
    qunsetenv("PARLUNE_WHISPER_MODEL");
    EXPECT_EQ(WhisperRunner::selectedModel(), QStringLiteral("openai/whisper-large-v3-turbo"));

    const auto engine = EventLoop::await(WhisperRunner::load(QStringLiteral("someone/whisper-forced")), 60000);
    ASSERT_TRUE(engine);
    WhisperDecodingOptions options;
    options.language = QStringLiteral("en");
    const auto result = EventLoop::await(WhisperRunner::transcribeFile(engine, clip(), options), 60000);
    EXPECT_EQ(result.text, QStringLiteral("hello world"));

    // A language the model does not know fails the transcription and not the load, and the
    // engine's error must reach the awaiting caller with its type intact.
    options.language = QStringLiteral("zz");
    EXPECT_THROW(EventLoop::await(WhisperRunner::transcribeFile(engine, clip(), options), 60000), WhisperEngine::Error);
    qunsetenv("PARLUNE_MODEL_HUB_URL");
}

TEST(WhisperRunnerTest, ReportsWhyAModelCannotBeHad)
{
    // An unreachable hub and a broken local folder both fail with a readable reason.
    qputenv("PARLUNE_MODEL_HUB_URL", "https://127.0.0.1:9");
    // Caught by hand because the message matters too: it has to name the file that could not be
    // had.
    try {
        EventLoop::await(WhisperRunner::load(QStringLiteral("openai/whisper-large-v3-turbo")), 60000);
        FAIL() << "load succeeded";
    } catch (const ModelHubDownloader::Error &e) {
        EXPECT_NE(std::string(e.what()).find("config.json"), std::string::npos) << e.what();
    }
    qunsetenv("PARLUNE_MODEL_HUB_URL");

    // An existing folder path is treated as a local model, so the failure is the engine's error
    // and not the downloader's.
    QTemporaryDir empty;
    try {
        EventLoop::await(WhisperRunner::load(empty.path()), 60000);
        FAIL() << "load succeeded";
    } catch (const WhisperEngine::Error &e) {
        EXPECT_NE(std::string(e.what()).find("config.json"), std::string::npos) << e.what();
    }
}

TEST(WhisperRunnerTest, ConcurrentLoadsShareOneDownloadAndOneEngine)
{
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    FakeModelHub hub;
    qputenv("PARLUNE_MODEL_HUB_URL", hub.url().toString().toUtf8());
    hub.addCheckpoint(QStringLiteral("someone/shared"), WhisperCheckpoints::checkpoint(QStringLiteral("forced")));

    std::shared_ptr<const WhisperEngine> engines[2];
    bool done[2] = {false, false};
    // The output pointers are parameters and not captures, because a coroutine copies its
    // parameters into its own frame while captures stay in the lambda object.
    const auto start = [](std::shared_ptr<const WhisperEngine> *out, bool *finished) -> QCoro::Task<void> {
        *out = co_await WhisperRunner::load(QStringLiteral("someone/shared"));
        *finished = true;
    };
    auto first = start(&engines[0], &done[0]);
    // Started before the event loop is run for the first load, so the two requests overlap.
    auto second = start(&engines[1], &done[1]);
    ASSERT_TRUE(EventLoop::runUntil([&] { return done[0] && done[1]; }, 60000));
    ASSERT_TRUE(engines[0]);
    // Comparing shared pointers compares addresses, so this demands the same engine object and not
    // merely an equal one.
    EXPECT_EQ(engines[0], engines[1]);
    int weightDownloads = 0;
    for (const auto &request : hub.requests)
        weightDownloads += request.method == "GET" && request.path.startsWith("/cdn/");
    EXPECT_EQ(weightDownloads, 1);
    qunsetenv("PARLUNE_MODEL_HUB_URL");
}
