#include "voice/live/UtteranceChunker.h"

#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/audio/WavFile.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <samplerate.h>

#include <algorithm>
#include <cmath>

PARLUNE_LOGGING_CATEGORY(lcUtteranceChunker, "UtteranceChunker")

UtteranceChunker::UtteranceChunker(QString directory, VoiceActivityDetector::Config vadConfig)
    : m_directory(std::move(directory))
    , m_vad(vadConfig)
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.tovrine.brenvoll.utterance-chunker")))
{
}

UtteranceChunker::~UtteranceChunker()
{
    // Buffers still queued are dropped, not processed.
    m_queue.reset();
    if (m_converter)
        src_delete(m_converter);
}

const AudioFormat &UtteranceChunker::processingFormat()
{
    static const AudioFormat format{double(processingSampleRate), 1};
    return format;
}

void UtteranceChunker::setOnUtterance(std::function<void(const QString &)> callback)
{
    m_queue->sync([&] { m_onUtterance = std::move(callback); });
}

void UtteranceChunker::setOnSpeechStateChange(std::function<void(bool)> callback)
{
    m_queue->sync([&] { m_onSpeechStateChange = std::move(callback); });
}

void UtteranceChunker::prepare(AudioFormat sourceFormat)
{
    m_queue->sync([&] {
        if (m_hasSourceFormat && m_sourceFormat == sourceFormat)
            return;
        m_sourceFormat = sourceFormat;
        m_hasSourceFormat = true;
        if (m_converter) {
            src_delete(m_converter);
            m_converter = nullptr;
        }
        m_hasConverter = false;
        if (sourceFormat.isValid() && sourceFormat.sampleRate == processingSampleRate) {
            m_hasConverter = true; // mixing to mono is all it takes
        } else if (sourceFormat.isValid()
                   && src_is_valid_ratio(processingSampleRate / sourceFormat.sampleRate)) {
            int error = 0;
            m_converter = src_new(SRC_SINC_FASTEST, 1, &error);
            m_hasConverter = m_converter != nullptr;
        }
        if (!m_hasConverter)
            qCCritical(lcUtteranceChunker).noquote()
                << QStringLiteral("AVAudioConverter init failed (source=%1)").arg(sourceFormat.description());
        m_utteranceSamples.clear();
        m_vad.reset();
        // The detector is silent again, so the open utterance is gone: say so, or the owner
        // would keep holding back its own channel.
        setAccumulating(false);
    });
}

void UtteranceChunker::ingest(AudioBufferPtr buffer)
{
    if (!buffer)
        return;
    m_queue->async([this, buffer = std::move(buffer)] { ingestOnQueue(*buffer); });
}

void UtteranceChunker::finalize()
{
    m_queue->sync([&] {
        if (!m_vad.isSpeaking())
            return;
        m_vad.endSpeech();
        flushIfNonEmpty();
        setAccumulating(false);
    });
}

bool UtteranceChunker::convert(const AudioBuffer &buffer, std::vector<float> &out)
{
    const int channels = m_sourceFormat.channels;
    const qsizetype frames = qsizetype(buffer.samples.size()) / channels;
    m_mono.resize(std::size_t(frames));
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += buffer.samples[std::size_t(f * channels + c)];
        m_mono[std::size_t(f)] = sum / float(channels);
    }
    if (!m_converter) {
        out.assign(m_mono.begin(), m_mono.end());
        return true;
    }

    const double ratio = processingSampleRate / m_sourceFormat.sampleRate;
    const auto capacity = std::size_t(processingSampleRate * double(frames) / m_sourceFormat.sampleRate + 64);
    out.resize(capacity);
    std::size_t produced = 0;
    std::size_t consumed = 0;
    while (consumed < m_mono.size()) {
        if (out.size() - produced < 64)
            out.resize(out.size() + capacity);
        SRC_DATA data{};
        data.data_in = m_mono.data() + consumed;
        data.input_frames = long(m_mono.size() - consumed);
        data.data_out = out.data() + produced;
        data.output_frames = long(out.size() - produced);
        data.src_ratio = ratio;
        data.end_of_input = 0; // a live stream: the filter carries over into the next buffer
        if (const int error = src_process(m_converter, &data)) {
            qCCritical(lcUtteranceChunker).noquote()
                << QStringLiteral("converter error: %1").arg(QString::fromUtf8(src_strerror(error)));
            return false;
        }
        consumed += std::size_t(data.input_frames_used);
        produced += std::size_t(data.output_frames_gen);
        if (data.input_frames_used == 0 && data.output_frames_gen == 0)
            break;
    }
    out.resize(produced);
    return true;
}

void UtteranceChunker::ingestOnQueue(const AudioBuffer &buffer)
{
    if (!m_hasSourceFormat || !m_hasConverter || !(buffer.format == m_sourceFormat))
        return;
    if (!convert(buffer, m_output) || m_output.empty())
        return;

    const bool wasAccumulating = m_isAccumulating;
    const auto events = m_vad.ingest(m_output.data(), m_output.size());
    // Samples of this buffer before `kept` are already in an utterance (or were flushed with one).
    std::size_t kept = 0;
    for (auto it = events.begin(); it != events.end(); ++it) {
        const auto &event = *it;
        switch (event.kind) {
        case VoiceActivityDetector::Event::Kind::speechStarted:
            // The preroll ends with the onset hop, which already covers this buffer's samples up
            // to event.endIndex: only what follows it is appended, nothing twice.
            m_utteranceSamples.clear();
            m_utteranceSamples.insert(m_utteranceSamples.end(), event.preroll.begin(), event.preroll.end());
            kept = event.endIndex;
            m_isAccumulating = true;
            break;
        case VoiceActivityDetector::Event::Kind::speechContinuing:
            m_isAccumulating = true;
            break;
        case VoiceActivityDetector::Event::Kind::speechEnded: {
            // The ending buffer joins whole, up to where the preroll of a next utterance in this
            // same buffer begins; it is written now, before that start can replace it.
            std::size_t limit = m_output.size();
            const auto next = std::find_if(it + 1, events.end(), [](const auto &later) {
                return later.kind == VoiceActivityDetector::Event::Kind::speechStarted;
            });
            if (next != events.end() && next->endIndex >= next->preroll.size())
                limit = std::max(kept, next->endIndex - next->preroll.size());
            if (m_isAccumulating)
                m_utteranceSamples.insert(m_utteranceSamples.end(), m_output.begin() + std::ptrdiff_t(kept),
                                          m_output.begin() + std::ptrdiff_t(limit));
            kept = limit;
            m_isAccumulating = false;
            flushIfNonEmpty();
            break;
        }
        }
    }
    if (m_isAccumulating)
        m_utteranceSamples.insert(m_utteranceSamples.end(), m_output.begin() + std::ptrdiff_t(kept), m_output.end());

    if (m_isAccumulating != wasAccumulating && m_onSpeechStateChange)
        m_onSpeechStateChange(m_isAccumulating);
}

void UtteranceChunker::setAccumulating(bool accumulating)
{
    if (m_isAccumulating == accumulating)
        return;
    m_isAccumulating = accumulating;
    if (m_onSpeechStateChange)
        m_onSpeechStateChange(accumulating);
}

void UtteranceChunker::flushIfNonEmpty()
{
    if (m_utteranceSamples.empty())
        return;
    if (m_utteranceSamples.size() < minimumUtteranceSamples) {
        m_utteranceSamples.clear();
        return;
    }

    const QString name = QStringLiteral("plx-utterance-%1.wav")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper());
    const QString path = QDir(m_directory).filePath(name);
    QString error;
    const bool written = WavFile::writeMono16(path, m_utteranceSamples.data(), m_utteranceSamples.size(),
                                              processingSampleRate, &error);
    m_utteranceSamples.clear();
    if (!written) {
        qCCritical(lcUtteranceChunker).noquote() << QStringLiteral("WAV write failed: %1").arg(error);
        QFile::remove(path);
        return;
    }
    if (m_onUtterance)
        m_onUtterance(path);
}
