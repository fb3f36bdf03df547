/*
 * Turns one WAV clip into text with the platform's speech recogniser. A transcription settles the
 * permission, writes the clip to a temporary file, picks a recogniser and runs one or two
 * recognitions on that file. Each run reads the file, cuts long silences, feeds the rest in pieces
 * and waits on a future. The recogniser's handler and two timers compete to settle that future,
 * and a mutex-guarded flag lets only the first succeed. The permission answer is shared by all
 * clients and must stay on the main thread.
 */
#include "voice/recognition/AppleSpeechClient.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/audio/WavAudio.h"

#include <QFile>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <optional>

PARLUNE_LOGGING_CATEGORY(lcAppleSpeech, "AppleSpeech")

namespace {
using Status = SpeechRecognizer::AuthorizationStatus;
using ClientError = AppleSpeechClient::ClientError;

// Settled once per run, shared by every instance; main thread only.
bool s_sessionResolved = false;
Status s_sessionStatus = Status::NotDetermined;

constexpr float kSilenceThreshold = 0.012f;

// Either a text or an error. The handler turns an empty final text into an Empty error, so an
// outcome without an error holds some text.
struct Outcome {
    QString text;
    std::optional<ClientError> error;
};

// The one-shot meeting point of the recogniser's handler (any thread), the safety net and the
// waiting attempt.
struct Attempt {
    // Guards finished, latest and task. It is not recursive, so callers must release it before
    // calling resume(), which locks it again.
    QMutex mutex;
    bool finished = false;
    QString latest;
    QPromise<Outcome> promise;
    // Keeps the recognition alive while it runs, as the platform does; the safety net only
    // holds it weakly.
    std::shared_ptr<SpeechRecognizer::Task> task;

    // Returns false when the attempt had already been resumed.
    bool resume(Outcome outcome)
    {
        // Testing and setting the flag under one lock decides the race between handler and timer:
        // the first caller settles the future, a later one gets false and must not report
        // anything.
        QMutexLocker lock(&mutex);
        if (finished)
            return false;
        finished = true;
        promise.addResult(std::move(outcome));
        promise.finish();
        task.reset();
        return true;
    }
};

// Removes the working copy when the transcription ends, on every path.
struct FileGuard {
    QString path;
    ~FileGuard()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// Runs one recognition and gives its outcome once. Kept out of the coroutine: GCC 12
// mis-handles lambdas that capture coroutine locals.
QFuture<Outcome> startAttempt(SpeechRecognizer *recognizer, SpeechRecognizer::Request request,
                              std::chrono::milliseconds safetyNet, std::chrono::milliseconds grace)
{
    // The future is taken and the promise started before the recogniser gets the handler, so an
    // answer that arrives during the recognitionTask() call can already be delivered.
    auto attempt = std::make_shared<Attempt>();
    QFuture<Outcome> outcome = attempt->promise.future();
    attempt->promise.start();
    // The handler shares the attempt, so a late call after this wait has ended is harmless.
    std::shared_ptr<SpeechRecognizer::Task> task =
        recognizer->recognitionTask(std::move(request), [attempt](const SpeechRecognizer::Event &event) {
            if (event.isError) {
                {
                    // This lock ends with its block because resume() takes the same mutex. Another
                    // caller may settle the attempt in between, which is why the result of
                    // resume() is checked as well.
                    QMutexLocker lock(&attempt->mutex);
                    if (attempt->finished)
                        return;
                }
                if (attempt->resume({{}, ClientError(ClientError::Kind::Recognition, event.errorText)}))
                    Log::line(lcAppleSpeech(), QStringLiteral("Brenvoll AppleSpeech: error ") + event.errorText);
                return;
            }
            QString latest;
            {
                QMutexLocker lock(&attempt->mutex);
                if (attempt->finished)
                    return;
                // Empty updates don't erase what was heard. If a partial result says "open the
                // door" and the final event is empty, "open the door" is delivered; only when no
                // event carried text does the attempt end as Empty.
                if (!event.text.isEmpty())
                    attempt->latest = event.text;
                if (!event.isFinal)
                    return;
                latest = attempt->latest;
            }
            if (!attempt->resume(latest.isEmpty() ? Outcome{{}, ClientError(ClientError::Kind::Empty)} : Outcome{latest, {}}))
                return;
            Log::line(lcAppleSpeech(), QStringLiteral("Brenvoll AppleSpeech: final len=") + QString::number(latest.size()));
        });

    // Safety net: cancel a recognition that neither finishes nor fails in time, and, should the
    // recogniser not answer the cancellation either, end the attempt ourselves after a grace period.
    {
        // The handler may have settled the attempt before recognitionTask() returned. Storing the
        // task then would keep it alive with no later resume() to let it go.
        QMutexLocker lock(&attempt->mutex);
        if (!attempt->finished)
            attempt->task = task;
    }
    std::weak_ptr<SpeechRecognizer::Task> weakTask = task;
    task.reset();
    // Needs an event loop on the calling thread. The timer isn't stopped when recognition ends
    // early; it still fires, sees the finished flag and returns.
    QTimer::singleShot(safetyNet, [attempt, weakTask, grace] {
        {
            QMutexLocker lock(&attempt->mutex);
            if (attempt->finished)
                return;
        }
        Log::line(lcAppleSpeech(), QStringLiteral("Brenvoll AppleSpeech: 30s safety net cancel"));
        // Called without the mutex, since a recogniser that answers from inside cancel() runs the
        // handler, which locks it. Such an answer settles the attempt with its own error or with
        // the latest text; TimedOut is used only if nothing arrives within the grace period.
        if (auto running = weakTask.lock())
            running->cancel();
        QTimer::singleShot(grace, [attempt] {
            if (attempt->resume({{}, ClientError(ClientError::Kind::TimedOut)}))
                Log::line(lcAppleSpeech(), QStringLiteral("Brenvoll AppleSpeech: no answer after cancel, giving up"));
        });
    });

    return outcome;
}
} // namespace

// The stored what() text comes from description(), which reads kind, detail and status, so m_what
// must be declared after those three members in the class.
AppleSpeechClient::ClientError::ClientError(Kind kind, QString detail, int status)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_status(status)
    , m_what(description().toUtf8())
{
}

QString AppleSpeechClient::ClientError::description() const
{
    switch (m_kind) {
    case Kind::AuthDenied:
        return QStringLiteral("Speech recognition not authorised (") + QString::number(m_status)
            + QStringLiteral("). Enable in System Settings → Privacy & Security → Speech Recognition.");
    case Kind::ReadWAV:
        return QStringLiteral("Couldn't read audio: ") + m_detail;
    case Kind::Recognition:
        return QStringLiteral("Speech recognition: ") + m_detail;
    case Kind::Unsupported:
        return QStringLiteral("Speech recognizer unavailable for current locale.");
    case Kind::Empty:
        return QStringLiteral("No speech detected.");
    case Kind::TimedOut:
        return QStringLiteral("Speech recognition timed out.");
    }
    return {};
}

AppleSpeechClient::AppleSpeechClient(QObject *parent)
    : AppleSpeechClient(SpeechRecognizer::sharedService(), parent)
{
}

AppleSpeechClient::AppleSpeechClient(std::shared_ptr<SpeechRecognizer::Service> service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{
}

void AppleSpeechClient::prepare()
{
    if (m_service)
        m_service->prepareModels();
}

// Affects transcriptions started afterwards; one that is already running keeps the limits it
// copied at its start.
void AppleSpeechClient::setSafetyNet(std::chrono::milliseconds limit, std::chrono::milliseconds grace)
{
    m_safetyNet = limit;
    m_grace = grace;
}

void AppleSpeechClient::resetAuthorizationForTesting()
{
    s_sessionResolved = false;
    s_sessionStatus = Status::NotDetermined;
}

// Asks at most until a status has been settled, then repeats that answer for the rest of the run,
// a refusal included. Without a service it returns NotDetermined and settles nothing, so a later
// call can still ask.
QCoro::Task<SpeechRecognizer::AuthorizationStatus>
AppleSpeechClient::ensureAuthorized(std::shared_ptr<SpeechRecognizer::Service> service)
{
    if (s_sessionResolved)
        co_return s_sessionStatus;
    if (!service)
        co_return Status::NotDetermined;
    Status status = service->authorizationStatus();
    // Any status but Authorized leads to a request, an earlier denial as well as an open question.
    if (status != Status::Authorized)
        status = co_await service->requestAuthorization();
    s_sessionStatus = status;
    s_sessionResolved = true;
    Log::line(lcAppleSpeech(), QStringLiteral("Brenvoll AppleSpeech: session auth resolved status=") + QString::number(int(status)));
    co_return status;
}

// Gives the recognised text or throws a ClientError. Service and time limits are copied before the
// first suspension, so changes made to the client while it waits don't reach this call.
QCoro::Task<QString> AppleSpeechClient::transcribe(QByteArray wav)
{
    std::shared_ptr<SpeechRecognizer::Service> service = m_service;
    const auto safetyNet = m_safetyNet;
    const auto grace = m_grace;
    const Status status = co_await ensureAuthorized(service);
    if (status != Status::Authorized)
        throw ClientError(ClientError::Kind::AuthDenied, {}, int(status));

    // The guard owns the path before the file is opened, so a failed open or write is cleaned up
    // too. It must outlive both recognition attempts, as each reads the file again. The UUID keeps
    // simultaneous clips apart.
    FileGuard file{AppPaths::tempFile(QStringLiteral("brenvoll-ptt-")
                                      + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"))};
    {
        // The block closes the file, which flushes buffered bytes to disk before the recognition
        // reads it back.
        QFile out(file.path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ClientError(ClientError::Kind::ReadWAV, out.errorString());
        AppPaths::makePrivateFile(file.path);
        if (out.write(wav) != wav.size())
            throw ClientError(ClientError::Kind::ReadWAV, out.errorString());
    }

    const QLocale current = QLocale::system();
    std::unique_ptr<SpeechRecognizer> recognizer = service->makeRecognizer(current);
    // The system locale comes first, then the first interface language, or "en" when that list is
    // empty.
    if (!recognizer) {
        const QStringList languages = current.uiLanguages();
        recognizer = service->makeRecognizer(QLocale(languages.isEmpty() ? QStringLiteral("en") : languages.first()));
    }
    if (!recognizer)
        throw ClientError(ClientError::Kind::Unsupported);
    const bool onDevice = recognizer->supportsOnDeviceRecognition();
    if (!onDevice)
        qCCritical(lcAppleSpeech, "on-device recognition unsupported for locale %s; falling back to cloud",
                   qUtf8Printable(current.name()));
    Log::line(lcAppleSpeech(), QStringLiteral("Brenvoll AppleSpeech: starting recognise wav=") + QString::number(wav.size()));

    // A recogniser that only runs on the device would hear the same clip the same way again:
    // a second attempt there only doubles the wait before the same outcome.
    if (!recognizer->supportsServerRecognition())
        co_return co_await runRecognition(file.path, recognizer.get(), onDevice, safetyNet, grace);
    // Every ClientError of the first attempt leads to the retry, Empty and TimedOut included, so
    // the longest wait is about twice safety net plus grace. The retry stands after the handler
    // because C++ doesn't allow co_await inside a catch block.
    try {
        co_return co_await runRecognition(file.path, recognizer.get(), onDevice, safetyNet, grace);
    } catch (const ClientError &error) {
        Log::line(lcAppleSpeech(), QStringLiteral("Brenvoll AppleSpeech: first attempt failed (") + error.description()
                                       + QStringLiteral("), retrying with cloud"));
    }
    co_return co_await runRecognition(file.path, recognizer.get(), false, safetyNet, grace);
}

QCoro::Task<QString> AppleSpeechClient::runRecognition(QString fileURL, SpeechRecognizer *recognizer, bool onDevice,
                                                       std::chrono::milliseconds safetyNet, std::chrono::milliseconds grace)
{
    QString reason;
    const std::optional<WavAudio> audio = WavAudio::readFile(fileURL, &reason);
    if (!audio)
        throw ClientError(ClientError::Kind::ReadWAV, reason);
    const qint64 before = audio->frameCount();
    if (before == 0)
        throw ClientError(ClientError::Kind::Empty);
    const double sampleRate = audio->sampleRate;
    const Channels kept = stripSilences(audio->channels, sampleRate);
    const qint64 after = kept.empty() ? 0 : qint64(kept.front().size());
    if (after == 0) {
        Log::line(lcAppleSpeech(), QStringLiteral("Brenvoll AppleSpeech: nothing left after silence strip"));
        throw ClientError(ClientError::Kind::Empty);
    }
    Log::line(lcAppleSpeech(), QStringLiteral("Brenvoll AppleSpeech: stripped silences ") + QString::number(before)
                                   + QStringLiteral(" → ") + QString::number(after) + QStringLiteral(" frames"));

    SpeechRecognizer::Request request;
    request.requiresOnDeviceRecognition = onDevice;
    request.shouldReportPartialResults = true;
    request.addsPunctuation = true;
    request.sampleRate = sampleRate;
    // One second of audio per piece: at 16000 Hz, 40000 frames become pieces of 16000, 16000 and
    // 8000. The minimum of 1 keeps the loop advancing at rates below 1 Hz.
    const qint64 pieceFrames = std::max<qint64>(1, qint64(sampleRate));
    for (qint64 start = 0; start < after; start += pieceFrames) {
        const qint64 end = std::min(after, start + pieceFrames);
        Channels piece;
        for (const auto &channel : kept)
            piece.emplace_back(channel.begin() + start, channel.begin() + end);
        request.pieces.push_back(std::move(piece));
    }

    QFuture<Outcome> outcome = startAttempt(recognizer, std::move(request), safetyNet, grace);
    co_await outcome;
    // Failures cross from the recogniser's thread as plain values and become exceptions only here,
    // in the coroutine that waits for them.
    const Outcome result = outcome.result();
    if (result.error)
        throw *result.error;
    co_return result.text;
}

// Drops every silent run of at least a quarter of a second and keeps shorter pauses whole. All
// channels must be at least as long as the first, whose length sets the frame count. At 16000 Hz a
// window is 320 frames and the limit 4000: 12 silent windows (3840) stay, 13 (4160) go.
AppleSpeechClient::Channels AppleSpeechClient::stripSilences(const Channels &buffer, double sampleRate)
{
    const qint64 frames = buffer.empty() ? 0 : qint64(buffer.front().size());
    const qint64 window = std::max<qint64>(1, qint64(0.02 * sampleRate));
    const qint64 minimumSilence = qint64(0.25 * sampleRate);
    // Rounded up so that a short tail gets its own window: 1000 frames at 320 per window make 4,
    // the last holding 40.
    const qint64 windows = (frames + window - 1) / window;

    std::vector<bool> silent(size_t(windows), true);
    for (qint64 w = 0; w < windows; ++w) {
        const qint64 end = std::min(frames, (w + 1) * window);
        float peak = 0;
        for (const auto &channel : buffer) {
            for (qint64 i = w * window; i < end; ++i)
                peak = std::max(peak, std::fabs(channel[size_t(i)]));
        }
        // The peak is taken over all channels, so sound in one channel keeps the window in every
        // channel.
        silent[size_t(w)] = peak < kSilenceThreshold;
    }
    std::vector<bool> keep(size_t(windows), true);
    for (qint64 w = 0; w < windows;) {
        if (!silent[size_t(w)]) {
            ++w;
            continue;
        }
        qint64 runEnd = w;
        while (runEnd < windows && silent[size_t(runEnd)])
            ++runEnd;
        // Counts whole windows, so a short last window weighs as much as a full one.
        if ((runEnd - w) * window >= minimumSilence)
            std::fill(keep.begin() + w, keep.begin() + runEnd, false);
        w = runEnd;
    }

    // Each channel is cut by the same keep list, so the channels stay aligned and equally long. If
    // everything was silent, they come out empty and the caller reports Empty.
    Channels out(buffer.size());
    for (size_t c = 0; c < buffer.size(); ++c) {
        out[c].reserve(size_t(frames));
        for (qint64 w = 0; w < windows; ++w) {
            if (!keep[size_t(w)])
                continue;
            const qint64 end = std::min(frames, (w + 1) * window);
            out[c].insert(out[c].end(), buffer[c].begin() + w * window, buffer[c].begin() + end);
        }
    }
    return out;
}
