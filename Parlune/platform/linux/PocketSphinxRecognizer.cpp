#include "platform/linux/PocketSphinxRecognizer.h"

#include "platform/linux/PocketSphinxDecoder.h"
#include "platform/linux/PocketSphinxLiveCycle.h"
#include "platform/audio/RerozPCM16AudioConverter.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtEndian>

#include <mutex>

#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace {
class CancellableTask : public SpeechRecognizer::Task
{
public:
    void cancel() override { cancelled = true; }
    std::atomic<bool> cancelled = false;
};

std::vector<qint16> toPcm16(const std::vector<std::vector<float>> &piece)
{
    if (piece.empty())
        return {};
    const size_t frames = piece.front().size();
    std::vector<qint16> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (const auto &channel : piece)
            sum += i < channel.size() ? channel[i] : 0.0f;
        out[i] = qint16(std::lround(std::clamp(sum / float(piece.size()), -1.0f, 1.0f) * 32767.0f));
    }
    return out;
}

SpeechRecognizer::Event errorEvent(const QString &text, SpeechRecognizer::ErrorKind kind, int code = 0)
{
    SpeechRecognizer::Event event;
    event.isError = true;
    event.errorText = text;
    event.errorKind = kind;
    event.errorCode = code;
    return event;
}

SpeechRecognizer::Event resultEvent(const QString &text, bool isFinal)
{
    SpeechRecognizer::Event event;
    event.text = text;
    event.isFinal = isFinal;
    return event;
}

// Decodes a finished utterance again in one piece: normalising over the whole of it recognises
// clearly better than the live pass did. Empty when that fails.
QString decodeWhole(PocketSphinxDecoder &decoder, const std::vector<qint16> &samples)
{
    if (samples.empty() || !decoder.begin())
        return {};
    const bool fed = decoder.feed(samples.data(), qsizetype(samples.size()), true);
    decoder.end();
    return fed ? decoder.hypothesis() : QString();
}

// One live cycle: feeds the request's audio to the decoder as it arrives, reports changed
// hypotheses as partial results, and ends with a final once the speaker pauses, the cycle grows
// too long or the audio ends. A stretch of noise that yields no words starts over silently.
void runLiveCycle(PocketSphinxDecoder &decoder, PocketSphinxLiveCycle &request, const std::atomic<bool> &closing,
                  const SpeechRecognizer::Handler &handler)
{
    using Kind = SpeechRecognizer::ErrorKind;
    const auto sampleRate = std::size_t(PocketSphinxLiveCycle::modelSampleRate);
    const std::size_t preroll = sampleRate; // kept before speech, so the final hears its onset
    const std::size_t longest = sampleRate * PocketSphinxRecognizer::maxLiveUtteranceSeconds;
    const std::size_t liveStep = sampleRate / 20;

    const QString failure = decoder.load();
    if (!failure.isEmpty())
        return handler(errorEvent(failure, Kind::Failed, 1));
    if (!decoder.begin())
        return handler(errorEvent(QStringLiteral("The recogniser could not start."), Kind::Failed, 2));

    std::vector<qint16> utterance;
    bool heardSpeech = false;
    QString lastPartial;
    // The words of the utterance so far: the live pass's, or better, those of decoding it again whole.
    auto finish = [&] {
        decoder.end();
        const QString whole = decodeWhole(decoder, utterance);
        return whole.isEmpty() ? decoder.hypothesis() : whole;
    };
    for (;;) {
        bool ended = false;
        const std::vector<qint16> samples = request.take(std::chrono::milliseconds(50), &ended);
        if (request.isCancelled() || closing) {
            decoder.end();
            return handler(errorEvent(QStringLiteral("Recognition request was canceled"), Kind::Cancelled));
        }
        std::size_t at = 0;
        for (;;) {
            // Fed in short steps, since the detector's state is only known at the end of each
            // feed and audio may arrive in bursts.
            bool pauseAfterSpeech = false;
            const std::size_t from = at;
            for (; at < samples.size() && !pauseAfterSpeech; at += liveStep) {
                const std::size_t count = std::min(liveStep, samples.size() - at);
                if (!decoder.feed(samples.data() + at, qsizetype(count))) {
                    decoder.end();
                    return handler(errorEvent(QStringLiteral("The recogniser failed on the audio."), Kind::Failed, 3));
                }
                utterance.insert(utterance.end(), samples.begin() + std::ptrdiff_t(at),
                                 samples.begin() + std::ptrdiff_t(at + count));
                const bool speaking = decoder.inSpeech();
                heardSpeech = heardSpeech || speaking;
                if (!heardSpeech && utterance.size() > preroll)
                    utterance.erase(utterance.begin(), utterance.end() - std::ptrdiff_t(preroll));
                pauseAfterSpeech = heardSpeech && (!speaking || utterance.size() >= longest);
            }
            if (at > from && request.options().shouldReportPartialResults) {
                const QString hypothesis = decoder.hypothesis();
                if (!hypothesis.isEmpty() && hypothesis != lastPartial) {
                    lastPartial = hypothesis;
                    handler(resultEvent(hypothesis, false));
                }
            }
            if (!pauseAfterSpeech)
                break;
            const QString text = finish();
            if (!decoder.isLoaded())
                return handler(errorEvent(QStringLiteral("The recogniser failed on the audio."), Kind::Failed, 3));
            if (!text.isEmpty() || !lastPartial.isEmpty()) {
                // What follows the pause is the next utterance's: the next cycle listens to it.
                if (at < samples.size())
                    request.putBack(std::vector<qint16>(samples.begin() + std::ptrdiff_t(at), samples.end()));
                return handler(resultEvent(text, true));
            }
            // Noise without words: listen on with a fresh utterance, from where the noise ended.
            utterance.clear();
            heardSpeech = false;
            if (!decoder.begin())
                return handler(errorEvent(QStringLiteral("The recogniser could not start."), Kind::Failed, 2));
        }
        if (!ended)
            continue;
        if (!heardSpeech) {
            decoder.end();
            return handler(errorEvent(QStringLiteral("No speech detected"), Kind::Idle));
        }
        const QString text = finish();
        if (!decoder.isLoaded())
            return handler(errorEvent(QStringLiteral("The recogniser failed on the audio."), Kind::Failed, 3));
        return handler(resultEvent(text, true));
    }
}

const QString kCanceled = QStringLiteral("Recognition request was canceled");

// Decodes one whole utterance; each decode begins and ends its own utterance, so live and
// file requests can share the one decoder on its queue.
SpeechRecognizer::Event decodeAll(PocketSphinxDecoder &decoder, const std::vector<qint16> &samples, bool isFinal)
{
    const QString failure = decoder.load();
    if (!failure.isEmpty())
        return {true, failure, {}, false};
    if (!decoder.begin())
        return {true, QStringLiteral("The recogniser could not start."), {}, false};
    if (!decoder.feed(samples.data(), qsizetype(samples.size()), true)) {
        decoder.end();
        return {true, QStringLiteral("The recogniser failed on the audio."), {}, false};
    }
    decoder.end();
    const QString text = decoder.hypothesis();
    // The helper that decodes may have gone on the way (it is then unloaded).
    if (!decoder.isLoaded())
        return {true, QStringLiteral("The recogniser failed on the audio."), {}, false};
    return {false, {}, text, isFinal};
}

class LiveSphinxTask : public SpeechRecognizer::LiveTask, public std::enable_shared_from_this<LiveSphinxTask>
{
public:
    LiveSphinxTask(const std::shared_ptr<PocketSphinxRecognizer::FileWorker> &file, SpeechRecognizer::LiveRequest request,
                   SpeechRecognizer::Handler handler)
        : m_decoder(file->decoder)
        , m_file(file)
        , m_request(request)
        , m_handler(std::move(handler))
    {
    }

    void append(const AudioBufferPtr &buffer) override
    {
        if (!buffer)
            return;
        std::lock_guard lock(m_mutex);
        if (m_ended || m_cancelled)
            return;
        const std::optional<QByteArray> pcm = m_converter.convertToPCM16Data(*buffer);
        if (!pcm)
            return;
        const qsizetype count = pcm->size() / 2;
        for (qsizetype i = 0; i < count; ++i)
            m_samples.push_back(qFromLittleEndian<qint16>(pcm->constData() + i * 2));
        if (m_request.shouldReportPartialResults && !m_partialPending
            && m_samples.size() >= m_decodedUpTo + kPartialEvery) {
            m_partialPending = true;
            schedulePartial();
        }
    }

    void endAudio() override
    {
        std::vector<qint16> samples;
        {
            std::lock_guard lock(m_mutex);
            if (m_ended || m_cancelled)
                return;
            m_ended = true;
            samples = m_samples;
        }
        auto self = shared_from_this();
        run([self, samples = std::move(samples)] {
            if (self->isCancelled())
                return;
            if (samples.empty())
                return self->finish({true, QStringLiteral("No speech detected"), {}, false});
            self->finish(decodeAll(*self->m_decoder, samples, true));
        });
    }

    void cancel() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled || m_finished)
                return;
            m_cancelled = true;
        }
        // A cancelled recognition answers with its error, as the platform's does.
        auto self = shared_from_this();
        run([self] { self->finish({true, kCanceled, {}, false}, true); });
    }

private:
    static constexpr size_t kPartialEvery = 8000; // half a second of 16 kHz audio

    bool isCancelled()
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

    void schedulePartial()
    {
        auto self = shared_from_this();
        run([self] {
            std::vector<qint16> samples;
            {
                std::lock_guard lock(self->m_mutex);
                if (self->m_ended || self->m_cancelled) {
                    self->m_partialPending = false;
                    return;
                }
                samples = self->m_samples;
            }
            const SpeechRecognizer::Event event = decodeAll(*self->m_decoder, samples, false);
            {
                std::lock_guard lock(self->m_mutex);
                self->m_partialPending = false;
                self->m_decodedUpTo = samples.size();
                if (self->m_ended || self->m_cancelled || event.isError)
                    return;
            }
            self->m_handler(event);
        });
    }

    // The last event of the task: the final result, or an error.
    void finish(const SpeechRecognizer::Event &event, bool fromCancel = false)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_finished || (m_cancelled && !fromCancel))
                return;
            m_finished = true;
        }
        m_handler(event);
    }

    // Jobs hold the task, so the task must not hold the queue: it is never destroyed from its own thread.
    void run(std::function<void()> job)
    {
        if (std::shared_ptr<PocketSphinxRecognizer::FileWorker> file = m_file.lock())
            PocketSphinxRecognizer::FileWorker::start(file, std::move(job));
    }

    std::shared_ptr<PocketSphinxDecoder> m_decoder;
    std::weak_ptr<PocketSphinxRecognizer::FileWorker> m_file;
    SpeechRecognizer::LiveRequest m_request;
    SpeechRecognizer::Handler m_handler;

    std::mutex m_mutex;
    RerozPCM16AudioConverter m_converter{16000};
    std::vector<qint16> m_samples;
    size_t m_decodedUpTo = 0;
    bool m_partialPending = false;
    bool m_ended = false;
    bool m_cancelled = false;
    bool m_finished = false;
};
} // namespace

PocketSphinxRecognizer::Service::Service()
    : m_file(std::make_shared<FileWorker>())
    , m_live(std::make_shared<LiveWorker>())
{
}

PocketSphinxRecognizer::FileWorker::FileWorker()
    : decoder(std::make_shared<PocketSphinxDecoder>())
    , jobs(std::make_shared<std::atomic<quint64>>(0))
{
    queue.setMaxThreadCount(1);
}

PocketSphinxRecognizer::FileWorker::~FileWorker()
{
    queue.waitForDone();
}

void PocketSphinxRecognizer::FileWorker::start(const std::shared_ptr<FileWorker> &worker, std::function<void()> job)
{
    const quint64 number = ++*worker->jobs;
    std::weak_ptr<FileWorker> weak = worker;
    worker->queue.start([job = std::move(job), jobs = worker->jobs, number, weak] {
        job();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || *jobs != number)
            return;
        // Timed on the main thread, which alone may hold the worker: its thread is never joined from itself.
        QMetaObject::invokeMethod(app, [app, weak, number] {
            const std::shared_ptr<FileWorker> worker = weak.lock();
            if (!worker)
                return;
            QTimer::singleShot(std::chrono::milliseconds(worker->idleReleaseMs.load()), app, [weak, number] {
                const std::shared_ptr<FileWorker> worker = weak.lock();
                if (!worker || *worker->jobs != number)
                    return;
                worker->queue.start([decoder = worker->decoder, jobs = worker->jobs, number] {
                    if (*jobs == number)
                        decoder->unload();
                });
            });
        }, Qt::QueuedConnection);
    });
}

PocketSphinxRecognizer::LiveWorker::LiveWorker()
    : decoder(std::make_shared<PocketSphinxDecoder>())
    , closing(std::make_shared<std::atomic<bool>>(false))
{
    queue.setMaxThreadCount(1);
    // A live cycle waits for audio most of the time; its thread stays for the next cycle.
    queue.setExpiryTimeout(-1);
}

PocketSphinxRecognizer::LiveWorker::~LiveWorker()
{
    *closing = true;
    queue.waitForDone();
}

SpeechRecognizer::AuthorizationStatus PocketSphinxRecognizer::Service::authorizationStatus() const
{
    return PocketSphinxDecoder::modelFilesPresent() ? AuthorizationStatus::Authorized : AuthorizationStatus::Restricted;
}

QCoro::Task<SpeechRecognizer::AuthorizationStatus> PocketSphinxRecognizer::Service::requestAuthorization()
{
    // No consent dialog exists here: the answer is whether the model is installed.
    co_return authorizationStatus();
}

void PocketSphinxRecognizer::Service::prepareModels()
{
    // A failure is met again, and reported, by the request.
    FileWorker::start(m_file, [decoder = m_file->decoder] { decoder->load(); });
}

void PocketSphinxRecognizer::Service::releaseModels()
{
    // A job queued after these loads its model again.
    m_file->queue.start([decoder = m_file->decoder] { decoder->unload(); });
    m_live->queue.start([decoder = m_live->decoder] { decoder->unload(); });
}

void PocketSphinxRecognizer::Service::setIdleRelease(std::chrono::milliseconds delay)
{
    m_file->idleReleaseMs = delay.count();
}

bool PocketSphinxRecognizer::Service::holdsModels() const
{
    return m_file->decoder->isLoaded() || m_live->decoder->isLoaded();
}

std::unique_ptr<SpeechRecognizer> PocketSphinxRecognizer::Service::makeRecognizer(const QLocale &locale)
{
    // One model: English. Other locales have no recogniser (the caller then tries the default language).
    if (locale.language() != QLocale::English && locale.language() != QLocale::C)
        return nullptr;
    if (!PocketSphinxDecoder::modelFilesPresent())
        return nullptr;
    return std::make_unique<PocketSphinxRecognizer>(m_file, m_live);
}

PocketSphinxRecognizer::PocketSphinxRecognizer(std::shared_ptr<FileWorker> file, std::shared_ptr<LiveWorker> live)
    : m_file(std::move(file))
    , m_live(std::move(live))
{
}

std::shared_ptr<SpeechRecognizer::Task> PocketSphinxRecognizer::recognitionTask(Request request, Handler handler)
{
    auto task = std::make_shared<CancellableTask>();
    std::shared_ptr<PocketSphinxDecoder> decoder = m_file->decoder;
    // The job holds the decoder but not the queue, so the queue is never destroyed from its own thread.
    FileWorker::start(m_file, [decoder, request = std::move(request), handler = std::move(handler), task]() {
        auto error = [&](const QString &text) { handler({true, text, {}, false}); };
        const QString failure = decoder->load();
        if (!failure.isEmpty())
            return error(failure);
        if (std::lround(request.sampleRate) != 16000)
            return error(QStringLiteral("The recogniser needs 16 kHz audio."));
        if (!decoder->begin())
            return error(QStringLiteral("The recogniser could not start."));
        // The request carries the whole clip, so it is decoded as one utterance (much better
        // than piece by piece); the pieces only mark where a cancellation is looked at.
        std::vector<qint16> samples;
        for (const auto &piece : request.pieces) {
            if (task->cancelled) {
                decoder->end();
                return error(QStringLiteral("Recognition request was canceled"));
            }
            const std::vector<qint16> converted = toPcm16(piece);
            samples.insert(samples.end(), converted.begin(), converted.end());
        }
        if (!decoder->feed(samples.data(), qsizetype(samples.size()), true)) {
            decoder->end();
            return error(QStringLiteral("The recogniser failed on the audio."));
        }
        decoder->end();
        if (task->cancelled)
            return error(QStringLiteral("Recognition request was canceled"));
        const QString text = decoder->hypothesis();
        if (!decoder->isLoaded())
            return error(QStringLiteral("The recogniser failed on the audio."));
        handler({false, {}, text, true});
    });
    return task;
}

std::shared_ptr<SpeechRecognizer::LiveTask> PocketSphinxRecognizer::liveRecognitionTask(LiveRequest request, Handler handler)
{
    if (!request.endsAtPause)
        return std::make_shared<LiveSphinxTask>(m_file, request, std::move(handler));
    // Following the audio as it comes needs a decoder and thread of its own for as long as the
    // cycle listens. As for files, the job holds the decoder but not the queue.
    auto cycle = std::make_shared<PocketSphinxLiveCycle>(request);
    m_live->queue.start([decoder = m_live->decoder, closing = m_live->closing, cycle, handler = std::move(handler)]() {
        runLiveCycle(*decoder, *cycle, *closing, handler);
    });
    return cycle;
}
