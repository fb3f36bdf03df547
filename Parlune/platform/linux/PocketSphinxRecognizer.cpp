#include "platform/linux/PocketSphinxRecognizer.h"

#include "platform/linux/PocketSphinxDecoder.h"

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
