/*
 * Drives model lookup, download and transcription synchronously on the calling thread. load()
 * resolves the selection to a folder, from the cache alone or through the asynchronous downloader
 * run on a nested event loop, and leaves the engine in m_engine, which transcribe() needs.
 * WhisperEngine::Error and standard exceptions from a download are rethrown as SpeechEngine::Error
 * with the same text.
 */
#include "voice/whisper/WhisperSpeechEngine.h"

#include "voice/whisper/ModelHubDownloader.h"
#include "voice/whisper/WhisperEngine.h"
#include "voice/whisper/WhisperRunner.h"

#include <QEventLoop>

#include <exception>

namespace {
// Lives in resolveModel's frame and is filled in by the coroutine; once done is true, either
// folder or error has been set.
struct Resolution {
    QString folder;
    std::exception_ptr error;
    bool done = false;
};

// The download speaks through the network manager of this (worker) thread, so it runs on a
// local event loop here rather than on the main one.
QCoro::Task<void> resolveInto(ModelHubDownloader *downloader, QString selection, Resolution *out, QEventLoop *loop)
{
    try {
        out->folder = co_await downloader->resolve(selection);
    } catch (...) {
        // resolveModel never awaits the task, so the exception has to travel out through the
        // struct to be noticed.
        out->error = std::current_exception();
    }
    out->done = true;
    loop->quit();
}

QString resolveModel(const QString &selection, bool downloadWhenMissing)
{
    if (!downloadWhenMissing) {
        const QString cached = ModelHubDownloader::cachedFolder(selection);
        if (cached.isEmpty())
            throw SpeechEngine::Error("the model " + selection.toStdString() + " is not downloaded");
        return cached;
    }
    ModelHubDownloader downloader;
    QEventLoop loop;
    Resolution resolution;
    // The coroutine starts running inside this call and keeps pointers to the locals above, so
    // they must outlive it.
    auto task = resolveInto(&downloader, selection, &resolution, &loop);
    // A resolve that finished without suspending has already called quit(), which does nothing to
    // a loop not yet running; exec() would then wait forever.
    if (!resolution.done)
        loop.exec();
    if (resolution.error) {
        try {
            std::rethrow_exception(resolution.error);
        } catch (const std::exception &error) {
            throw SpeechEngine::Error(error.what());
        }
    }
    return resolution.folder;
}

WhisperDecodingOptions toWhisper(const SpeechEngine::DecodingOptions &options)
{
    WhisperDecodingOptions whisper;
    whisper.task = options.task == SpeechEngine::DecodingOptions::Task::Translate ? WhisperDecodingOptions::Task::Translate
                                                                                  : WhisperDecodingOptions::Task::Transcribe;
    whisper.language = options.language.value_or(QString());
    whisper.temperature = options.temperature;
    whisper.temperatureIncrementOnFallback = options.temperatureIncrementOnFallback;
    whisper.temperatureFallbackCount = options.temperatureFallbackCount;
    whisper.sampleLength = options.sampleLength;
    whisper.topK = options.topK;
    whisper.compressionRatioThreshold = options.compressionRatioThreshold;
    whisper.logProbThreshold = options.logProbThreshold;
    whisper.firstTokenLogProbThreshold = options.firstTokenLogProbThreshold;
    whisper.noSpeechThreshold = options.noSpeechThreshold;
    whisper.windowClipTime = options.windowClipTime;
    return whisper;
}
} // namespace

WhisperSpeechEngine::WhisperSpeechEngine() = default;
WhisperSpeechEngine::~WhisperSpeechEngine() = default;

void WhisperSpeechEngine::load(const LoadOptions &options)
{
    const QString selection = options.modelRepository.isEmpty() ? WhisperRunner::selectedModel() : options.modelRepository;
    const QString folder = resolveModel(selection, options.downloadWhenMissing);
    // Without load the call only makes sure that the folder resolves; m_engine stays as it was.
    if (!options.load)
        return;
    try {
        // Built and prewarmed in a local first, so that a throw from either step leaves the
        // previous engine in place.
        auto engine = std::make_shared<const WhisperEngine>(folder);
        if (options.prewarm)
            engine->prewarm();
        m_engine = std::move(engine);
    } catch (const WhisperEngine::Error &error) {
        throw SpeechEngine::Error(error.what());
    }
}

QList<SpeechEngine::Result> WhisperSpeechEngine::transcribe(const QString &path, const DecodingOptions &options)
{
    if (!m_engine)
        throw Error("no model loaded");
    try {
        const WhisperEngine::Transcription transcription = m_engine->transcribeFile(path, toWhisper(options));
        QList<Result> results;
        for (const auto &window : transcription.windows)
            results.append(Result{window.text});
        return results;
    } catch (const WhisperEngine::Error &error) {
        throw Error(error.what());
    }
}
