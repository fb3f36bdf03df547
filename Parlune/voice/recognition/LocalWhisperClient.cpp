/*
 * Loads a speech engine and decodes whole clips with it, both as jobs on a one-thread queue, so
 * the blocking work stays off the calling thread and jobs never overlap. ensureLoaded() has to
 * succeed before transcribe() can work: it lends the engine to the load job, takes it back and
 * sets m_pipe, which transcribe() checks. Clips reach the engine as temporary WAV files. Inside
 * the jobs engine errors become strings, which the coroutines turn into a Failed status or a
 * ClientError.
 */
#include "voice/recognition/LocalWhisperClient.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QFile>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

PARLUNE_LOGGING_CATEGORY(lcLocalWhisperClient, "LocalWhisperClient")

namespace {
// What a job on the engine's queue hands back: exceptions do not cross QFuture.
struct LoadOutcome {
    std::shared_ptr<SpeechEngine> engine;
    QString error;
};
struct TranscribeOutcome {
    QList<SpeechEngine::Result> results;
    // Success is the absence of a value, so even an exception with an empty message counts as a
    // failure.
    std::optional<QString> error;
};

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// The jobs are built outside the coroutines: GCC 12 mis-handles lambdas that capture
// coroutine locals.
QFuture<LoadOutcome> loadOnQueue(QThreadPool *queue, std::shared_ptr<SpeechEngine> engine, SpeechEngine::Factory make)
{
    return QtConcurrent::run(queue, [engine, make] {
        LoadOutcome result;
        std::shared_ptr<SpeechEngine> candidate = engine;
        // The factory runs here, on the queue's thread, just when the client had no engine to
        // lend.
        if (!candidate && make)
            candidate = std::shared_ptr<SpeechEngine>(make());
        if (!candidate) {
            result.error = QStringLiteral("no speech engine installed");
            return result;
        }
        try {
            SpeechEngine::LoadOptions options;
            options.modelName = LocalWhisperClient::modelName;
            candidate->load(options);
        } catch (const std::exception &error) {
            result.error = errorText(error);
        }
        // Handed back after a failed load as well, so the next ensureLoaded() tries again with the
        // same object.
        result.engine = candidate;
        return result;
    });
}

QFuture<TranscribeOutcome> transcribeOnQueue(QThreadPool *queue, std::shared_ptr<SpeechEngine> engine, QString path,
                                             SpeechEngine::DecodingOptions options)
{
    return QtConcurrent::run(queue, [engine, path, options] {
        TranscribeOutcome result;
        try {
            result.results = engine->transcribe(path, options);
        } catch (const std::exception &error) {
            result.error = errorText(error);
        }
        return result;
    });
}
} // namespace

// description() reads the first three members, so m_what has to stay declared after them. Keeping
// the bytes lets what() return a pointer that lives as long as the exception.
LocalWhisperClient::ClientError::ClientError(Kind kind, QString engineName, QString detail)
    : m_kind(kind)
    , m_engineName(std::move(engineName))
    , m_detail(std::move(detail))
    , m_what(description().toUtf8())
{
}

QString LocalWhisperClient::ClientError::description() const
{
    switch (m_kind) {
    case Kind::TranscribeFailed:
        return m_engineName + QStringLiteral(" transcribe: ") + m_detail;
    case Kind::AudioWriteFailed:
        return m_engineName + QStringLiteral(" audio: ") + m_detail;
    case Kind::ModelNotReady:
        return m_engineName + QStringLiteral(" model not loaded yet");
    }
    return {};
}

LocalWhisperClient::LocalWhisperClient(HintSource hint, QObject *parent)
    : LocalWhisperClient(SpeechEngine::defaultFactory(), std::move(hint), parent)
{
}

LocalWhisperClient::LocalWhisperClient(SpeechEngine::Factory makeEngine, HintSource hint, QObject *parent)
    : QObject(parent)
    , m_makeEngine(std::move(makeEngine))
    , m_hint(std::move(hint))
{
    m_queue.setMaxThreadCount(1);
    // A negative timeout keeps the thread alive between jobs instead of letting it expire.
    m_queue.setExpiryTimeout(-1);
    // Creating an engine is cheap (loading is not); it gives the name the messages use.
    if (m_makeEngine)
        m_engine = std::shared_ptr<SpeechEngine>(m_makeEngine());
    // Kept apart from the engine because m_engine is null while a load job holds it, and messages
    // need the name then too.
    m_engineName = m_engine ? m_engine->name() : QStringLiteral("Speech engine");
}

LocalWhisperClient::~LocalWhisperClient()
{
    m_queue.waitForDone();
}

QString LocalWhisperClient::engineName() const
{
    return m_engineName;
}

QString LocalWhisperClient::statusText() const
{
    switch (m_status.kind) {
    case Status::Kind::Idle:
        return QStringLiteral("idle");
    case Status::Kind::Loading:
        return QStringLiteral("loading");
    case Status::Kind::Ready:
        return QStringLiteral("ready");
    case Status::Kind::Failed:
        return QStringLiteral("failed: ") + m_status.error;
    }
    return {};
}

void LocalWhisperClient::setStatus(Status status)
{
    // Kind and error text are both compared, so repeating the current state emits no signal.
    if (m_status == status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

SpeechEngine::DecodingOptions LocalWhisperClient::decodingOptions(std::optional<QString> languageHint)
{
    SpeechEngine::DecodingOptions options; // the defaults are the values every transcription uses
    options.language = std::move(languageHint);
    return options;
}

QCoro::Task<void> LocalWhisperClient::ensureLoaded()
{
    // A call made during a load returns at once, without waiting for the result. Idle and Failed
    // pass, so calling again after a failure is a retry.
    if (m_status.kind == Status::Kind::Ready || m_status.kind == Status::Kind::Loading)
        co_return;
    setStatus({Status::Kind::Loading, {}});
    qCInfo(lcLocalWhisperClient, "loading %s model %s", qUtf8Printable(m_engineName), qUtf8Printable(modelName));
    Log::line(lcLocalWhisperClient(), QStringLiteral("Brenvoll LocalWhisperClient: loading ") + modelName + QStringLiteral("…"));

    // The engine object travels to the queue and back, so a failed load leaves nothing half-made here.
    std::shared_ptr<SpeechEngine> engine = std::move(m_engine);
    // Copied rather than moved, so the factory is still there for a later retry.
    SpeechEngine::Factory make = m_makeEngine;
    QPointer<LocalWhisperClient> self(this);
    LoadOutcome outcome = co_await loadOnQueue(&m_queue, std::move(engine), std::move(make));
    if (!self)
        co_return;
    m_engine = std::move(outcome.engine);
    if (outcome.error.isEmpty()) {
        // Set, like m_engine, before the status changes: a slot that reacts to Ready by calling
        // transcribe() must find both in place.
        m_pipe = true;
        setStatus({Status::Kind::Ready, {}});
        qCInfo(lcLocalWhisperClient, "%s ready", qUtf8Printable(m_engineName));
        Log::line(lcLocalWhisperClient(), QStringLiteral("Brenvoll LocalWhisperClient: ready"));
    } else {
        qCCritical(lcLocalWhisperClient, "%s load failed: %s", qUtf8Printable(m_engineName), qUtf8Printable(outcome.error));
        Log::line(lcLocalWhisperClient(), QStringLiteral("Brenvoll LocalWhisperClient: load failed — ") + outcome.error);
        setStatus(Status::failed(outcome.error));
    }
}

QCoro::Task<QString> LocalWhisperClient::transcribe(QByteArray wav, std::optional<QString> languageHint)
{
    // Does not wait for a load in progress; the error lets ClipTranscriber go on to its fallback
    // straight away.
    if (!m_pipe || !m_engine)
        throw ClientError(ClientError::Kind::ModelNotReady, m_engineName);

    // A fresh UUID for each call keeps clips that wait in the queue from overwriting one another.
    const QString path = AppPaths::tempFile(QStringLiteral("plx-stt-")
                                            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                            + QStringLiteral(".wav"));
    {
        // The enclosing scope closes the file, and so flushes it, before the engine opens it by
        // path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw ClientError(ClientError::Kind::AudioWriteFailed, m_engineName, file.errorString());
        }
        // Done while the file is still empty, before any recorded speech is in it.
        AppPaths::makePrivateFile(path);
        if (file.write(wav) != wav.size()) {
            // Taken before close(), which can reset the error text.
            const QString reason = file.errorString();
            file.close();
            QFile::remove(path);
            throw ClientError(ClientError::Kind::AudioWriteFailed, m_engineName, reason);
        }
    }

    const QString hint = m_hint ? m_hint() : QString();
    // After the wait below only locals are used, no member, so the client may be destroyed
    // meanwhile.
    std::shared_ptr<SpeechEngine> engine = m_engine;
    const SpeechEngine::DecodingOptions options = decodingOptions(std::move(languageHint));
    const QString engineName = m_engineName;
    TranscribeOutcome outcome = co_await transcribeOnQueue(&m_queue, std::move(engine), path, options);
    if (outcome.error) {
        QFile::remove(path);
        throw ClientError(ClientError::Kind::TranscribeFailed, engineName, *outcome.error);
    }

    QStringList pieces;
    for (const SpeechEngine::Result &result : outcome.results)
        pieces << result.text;
    // No results, or only blank ones, end up as an empty text, which is a valid answer and not an
    // error.
    QString text = pieces.join(QLatin1Char(' ')).trimmed();
    // Drops the hint when the text opens with it: hint "Qt, QML" and text "Qt, QML open it" give
    // "open it". The match is case-sensitive, and a hint further in stays.
    if (!hint.isEmpty() && text.startsWith(hint))
        text = text.mid(hint.size()).trimmed();
    qCInfo(lcLocalWhisperClient, "transcribed %lld chars (hint=%s)", qlonglong(text.size()), hint.isEmpty() ? "no" : "yes");
    QFile::remove(path);
    co_return text;
}
