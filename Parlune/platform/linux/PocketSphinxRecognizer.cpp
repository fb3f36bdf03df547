#include "platform/linux/PocketSphinxRecognizer.h"

#include "platform/linux/PocketSphinxDecoder.h"
#include "voice/RerozPCM16AudioConverter.h"

#include <QtEndian>

#include <mutex>

#include <QtConcurrent>

#include <algorithm>
#include <atomic>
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
    return {false, {}, decoder.hypothesis(), isFinal};
}

class LiveSphinxTask : public SpeechRecognizer::LiveTask, public std::enable_shared_from_this<LiveSphinxTask>
{
public:
    LiveSphinxTask(std::shared_ptr<PocketSphinxDecoder> decoder, std::weak_ptr<QThreadPool> queue,
                   SpeechRecognizer::LiveRequest request, SpeechRecognizer::Handler handler)
        : m_decoder(std::move(decoder))
        , m_queue(std::move(queue))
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
        if (std::shared_ptr<QThreadPool> queue = m_queue.lock())
            queue->start(std::move(job));
    }

    std::shared_ptr<PocketSphinxDecoder> m_decoder;
    std::weak_ptr<QThreadPool> m_queue;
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
    : m_decoder(std::make_shared<PocketSphinxDecoder>())
    , m_queue(std::make_shared<QThreadPool>())
{
    m_queue->setMaxThreadCount(1);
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

std::unique_ptr<SpeechRecognizer> PocketSphinxRecognizer::Service::makeRecognizer(const QLocale &locale)
{
    // One model: English. Other locales have no recogniser (the caller then tries the default language).
    if (locale.language() != QLocale::English && locale.language() != QLocale::C)
        return nullptr;
    if (!PocketSphinxDecoder::modelFilesPresent())
        return nullptr;
    return std::make_unique<PocketSphinxRecognizer>(m_decoder, m_queue);
}

PocketSphinxRecognizer::PocketSphinxRecognizer(std::shared_ptr<PocketSphinxDecoder> decoder, std::shared_ptr<QThreadPool> queue)
    : m_decoder(std::move(decoder))
    , m_queue(std::move(queue))
{
}

std::shared_ptr<SpeechRecognizer::Task> PocketSphinxRecognizer::recognitionTask(Request request, Handler handler)
{
    auto task = std::make_shared<CancellableTask>();
    std::shared_ptr<PocketSphinxDecoder> decoder = m_decoder;
    // The job holds the decoder but not the queue, so the queue is never destroyed from its own thread.
    m_queue->start([decoder, request = std::move(request), handler = std::move(handler), task]() {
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
        handler({false, {}, decoder->hypothesis(), true});
    });
    return task;
}

std::shared_ptr<SpeechRecognizer::LiveTask> PocketSphinxRecognizer::liveRecognitionTask(LiveRequest request, Handler handler)
{
    return std::make_shared<LiveSphinxTask>(m_decoder, m_queue, request, std::move(handler));
}
