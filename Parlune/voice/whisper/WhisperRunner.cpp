#include "voice/whisper/WhisperRunner.h"

#include "voice/whisper/ModelHubDownloader.h"

#include <QHash>
#include <QSet>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

namespace {
// Worker-thread bodies. Exceptions travel back through the future; the futures are named
// locals because GCC 12 mishandles temporaries inside a co_await expression.
std::shared_ptr<const WhisperEngine> loadEngine(const QString &folder)
{
    auto engine = std::make_shared<const WhisperEngine>(folder);
    engine->prewarm();
    return engine;
}

// Engines by checkpoint folder, and the loads under way; touched on the main thread only.
QHash<QString, std::weak_ptr<const WhisperEngine>> &loadedEngines()
{
    static QHash<QString, std::weak_ptr<const WhisperEngine>> engines;
    return engines;
}

QSet<QString> &loadsInProgress()
{
    static QSet<QString> folders;
    return folders;
}

struct LoadInProgress
{
    explicit LoadInProgress(QString folder)
        : folder(std::move(folder))
    {
        loadsInProgress().insert(this->folder);
    }
    ~LoadInProgress() { loadsInProgress().remove(folder); }
    LoadInProgress(const LoadInProgress &) = delete;
    LoadInProgress &operator=(const LoadInProgress &) = delete;
    QString folder;
};

// QtConcurrent hands a worker's exception back wrapped; callers want the engine's own error.
[[noreturn]] void rethrowUnwrapped(const QUnhandledException &wrapped)
{
    if (wrapped.exception())
        std::rethrow_exception(wrapped.exception());
    throw WhisperEngine::Error("the speech engine failed");
}

WhisperEngine::Transcription transcribeOnWorker(const std::shared_ptr<const WhisperEngine> &engine, const QString &path,
                                                const WhisperDecodingOptions &options)
{
    return engine->transcribeFile(path, options);
}
} // namespace

namespace WhisperRunner {

QString selectedModel()
{
    return ModelHubDownloader::modelSelection(QString::fromLatin1(WhisperEngine::defaultRepository));
}

QCoro::Task<std::shared_ptr<const WhisperEngine>> load(QString selection)
{
    ModelHubDownloader downloader;
    const QString folder = co_await downloader.resolve(selection);
    // An engine is immutable and serves concurrent callers, so clients asking for the same
    // checkpoint share one instead of holding the weights twice.
    while (loadsInProgress().contains(folder))
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    if (std::shared_ptr<const WhisperEngine> loaded = loadedEngines().value(folder).lock())
        co_return loaded;
    const LoadInProgress guard(folder);
    QFuture<std::shared_ptr<const WhisperEngine>> loading = QtConcurrent::run(loadEngine, folder);
    std::shared_ptr<const WhisperEngine> engine;
    try {
        engine = co_await loading;
    } catch (const QUnhandledException &wrapped) {
        rethrowUnwrapped(wrapped);
    }
    loadedEngines().insert(folder, engine);
    co_return engine;
}

QCoro::Task<WhisperEngine::Transcription> transcribeFile(std::shared_ptr<const WhisperEngine> engine, QString wavPath,
                                                         WhisperDecodingOptions options)
{
    if (!engine)
        throw WhisperEngine::Error("no engine loaded");
    QFuture<WhisperEngine::Transcription> running = QtConcurrent::run(transcribeOnWorker, engine, wavPath, options);
    WhisperEngine::Transcription result;
    try {
        result = co_await running;
    } catch (const QUnhandledException &wrapped) {
        rethrowUnwrapped(wrapped);
    }
    co_return result;
}

} // namespace WhisperRunner
