/*
 * Runs the speech engine on worker threads for coroutine callers. load() resolves a selection to a
 * folder and builds an engine from it; the caller keeps that shared engine and passes it to
 * transcribeFile(). Both await a QtConcurrent future and turn a wrapped worker exception back into
 * the original one.
 */
#include "voice/WhisperRunner.h"

#include "voice/ModelHubDownloader.h"

#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace {
// Worker-thread bodies. Exceptions travel back through the future; the futures are named
// locals because GCC 12 mishandles temporaries inside a co_await expression.
std::shared_ptr<const WhisperEngine> loadEngine(const QString &folder)
{
    auto engine = std::make_shared<const WhisperEngine>(folder);
    // Done on the worker as well, so the awaiting thread does not pay for it.
    engine->prewarm();
    return engine;
}

// QtConcurrent hands a worker's exception back wrapped; callers want the engine's own error.
[[noreturn]] void rethrowUnwrapped(const QUnhandledException &wrapped)
{
    // The wrapper may carry no exception, and rethrowing a null pointer is not allowed, hence the
    // general error below.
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
    // Lives in the coroutine frame, so it outlasts the suspension in resolve(). Errors from
    // resolve() lie outside the try block and reach the caller unchanged.
    ModelHubDownloader downloader;
    const QString folder = co_await downloader.resolve(selection);
    QFuture<std::shared_ptr<const WhisperEngine>> loading = QtConcurrent::run(loadEngine, folder);
    std::shared_ptr<const WhisperEngine> engine;
    try {
        engine = co_await loading;
    } catch (const QUnhandledException &wrapped) {
        // Never returns, so a failed load cannot end in a null engine being handed out.
        rethrowUnwrapped(wrapped);
    }
    co_return engine;
}

QCoro::Task<WhisperEngine::Transcription> transcribeFile(std::shared_ptr<const WhisperEngine> engine, QString wavPath,
                                                         WhisperDecodingOptions options)
{
    // Inside a coroutine this surfaces when the task is awaited, not at the call.
    if (!engine)
        throw WhisperEngine::Error("no engine loaded");
    // run() copies its arguments, so the worker holds its own reference to the engine until it is
    // done.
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
