/*
 * Turns incoming audio buffers into 16-bit mono samples at the model's rate and queues them for a
 * reader. append() mixes, resamples and queues; take() waits for samples and empties the queue,
 * putBack() returns some to its front, and takeUnheard() ends the request and hands over what was
 * left unread. The converter and its work buffers are guarded by one lock, the queue and its end
 * flag by another, and append() never holds both, so a slow conversion does not hold up the
 * reader.
 */
#include "platform/linux/PocketSphinxLiveCycle.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

PocketSphinxLiveCycle::PocketSphinxLiveCycle(SpeechRecognizer::LiveRequest options)
    : m_options(options)
{
}

PocketSphinxLiveCycle::~PocketSphinxLiveCycle()
{
    if (m_converter)
        src_delete(m_converter);
}

void PocketSphinxLiveCycle::append(const AudioBufferPtr &buffer)
{
    if (!buffer || !buffer->format.isValid() || buffer->samples.empty())
        return;
    {
        std::lock_guard guard(m_queueLock);
        // Spares the conversion once the request has ended. The check is repeated before queueing,
        // since the end may come while converting.
        if (m_ended)
            return;
    }
    std::vector<qint16> pcm;
    {
        std::lock_guard guard(m_convertLock);
        if (!convert(*buffer, m_resampled))
            return;
        pcm.resize(m_resampled.size());
        std::transform(m_resampled.begin(), m_resampled.end(), pcm.begin(), [](float x) {
            // Clamped first, as a value beyond full scale would overflow 16 bits: 1.5 becomes
            // 32767, -1.0 becomes -32767.
            return qint16(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
        });
    }
    if (pcm.empty())
        return;
    std::lock_guard guard(m_queueLock);
    if (m_ended)
        return;
    m_pending.insert(m_pending.end(), pcm.begin(), pcm.end());
    // Nobody reads a request whose job has ended until the owner replaces it; keep its backlog
    // bounded meanwhile.
    const auto limit = std::size_t(modelSampleRate) * maxUnreadSeconds;
    // The oldest samples go, the newest `limit` stay.
    if (m_pending.size() > limit)
        m_pending.erase(m_pending.begin(), m_pending.end() - std::ptrdiff_t(limit));
    m_wake.notify_all();
}

void PocketSphinxLiveCycle::endAudio()
{
    std::lock_guard guard(m_queueLock);
    m_ended = true;
    m_wake.notify_all();
}

void PocketSphinxLiveCycle::cancel()
{
    // Set before endAudio() wakes the reader, so that it finds the flag on waking.
    m_cancelled = true;
    endAudio();
}

std::vector<qint16> PocketSphinxLiveCycle::take(std::chrono::milliseconds timeout, bool *ended)
{
    std::unique_lock guard(m_queueLock);
    // Samples already queued, or an ended request, are answered without waiting; on a timeout the
    // result is empty.
    if (m_pending.empty() && !m_ended)
        m_wake.wait_for(guard, timeout, [this] { return !m_pending.empty() || m_ended; });
    std::vector<qint16> samples;
    // Samples and end flag are read under one lock. As append() adds nothing after the end,
    // `ended` marks this as the last batch, which may still hold samples.
    samples.swap(m_pending);
    *ended = m_ended;
    return samples;
}

void PocketSphinxLiveCycle::putBack(std::vector<qint16> samples)
{
    std::lock_guard guard(m_queueLock);
    // Samples that arrived since the take() go behind the returned ones, which keeps the audio in
    // order.
    samples.insert(samples.end(), m_pending.begin(), m_pending.end());
    m_pending = std::move(samples);
}

AudioBufferPtr PocketSphinxLiveCycle::takeUnheard()
{
    std::vector<qint16> samples;
    {
        std::lock_guard guard(m_queueLock);
        // Emptied and ended under the same lock, so no buffer can slip into the queue in between.
        samples.swap(m_pending);
        m_ended = true;
        m_wake.notify_all();
    }
    if (samples.empty())
        return nullptr;
    auto buffer = std::make_shared<AudioBuffer>();
    buffer->format = AudioFormat{modelSampleRate, 1};
    buffer->samples.resize(samples.size());
    std::transform(samples.begin(), samples.end(), buffer->samples.begin(), [](qint16 x) { return float(x) / 32767.0f; });
    return buffer;
}

bool PocketSphinxLiveCycle::convert(const AudioBuffer &buffer, std::vector<float> &out)
{
    const AudioFormat &format = buffer.format;
    if (!(format == m_sourceFormat)) {
        // A new device format: start the filter afresh.
        if (m_converter)
            src_delete(m_converter);
        m_converter = nullptr;
        m_sourceFormat = format;
        m_converterFailed = false;
        if (format.sampleRate != modelSampleRate) {
            int error = 0;
            if (src_is_valid_ratio(modelSampleRate / format.sampleRate))
                m_converter = src_new(SRC_SINC_FASTEST, 1, &error);
            // At the model's own rate there is no converter and no failure, and samples pass
            // through. A failure lasts until the format changes; buffers are dropped until then.
            m_converterFailed = m_converter == nullptr;
        }
    }
    if (m_converterFailed)
        return false;

    const int channels = format.channels;
    const std::size_t frames = buffer.samples.size() / std::size_t(channels);
    m_mono.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += buffer.samples[f * std::size_t(channels) + std::size_t(c)];
        // The average, not the sum, so the mix stays within range: 0.5 and -0.1 give 0.2.
        m_mono[f] = sum / float(channels);
    }
    if (!m_converter) {
        out = m_mono;
        return true;
    }

    const double ratio = modelSampleRate / format.sampleRate;
    // An estimate with some slack: 480 frames at a ratio of 1/3 give 160 + 64 = 224. The loop
    // enlarges it when fewer than 64 places are left.
    const auto room = std::size_t(double(frames) * ratio) + 64;
    out.resize(room);
    std::size_t produced = 0;
    std::size_t consumed = 0;
    while (consumed < frames) {
        if (out.size() - produced < 64)
            out.resize(out.size() + room);
        SRC_DATA data{};
        data.data_in = m_mono.data() + consumed;
        data.input_frames = long(frames - consumed);
        data.data_out = out.data() + produced;
        data.output_frames = long(out.size() - produced);
        data.src_ratio = ratio;
        data.end_of_input = 0; // a live stream: the filter carries over into the next buffer
        if (src_process(m_converter, &data) != 0)
            return false;
        consumed += std::size_t(data.input_frames_used);
        produced += std::size_t(data.output_frames_gen);
        // No input used and no output made: another pass would loop for ever.
        if (data.input_frames_used == 0 && data.output_frames_gen == 0)
            break;
    }
    out.resize(produced);
    return true;
}
