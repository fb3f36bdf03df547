#include "platform/audio/RerozPCM16AudioConverter.h"

#include <samplerate.h>

#include <QtEndian>

#include <algorithm>
#include <cmath>

RerozPCM16AudioConverter::RerozPCM16AudioConverter(double targetSampleRate)
    : m_targetSampleRate(targetSampleRate)
{
}

RerozPCM16AudioConverter::~RerozPCM16AudioConverter()
{
    if (m_audioConverter)
        src_delete(m_audioConverter);
}

qsizetype RerozPCM16AudioConverter::outputCapacity(double targetRate, double inputRate, qsizetype inputFrames)
{
    return qsizetype(std::ceil(targetRate / inputRate * double(inputFrames))) + 32;
}

std::optional<QByteArray> RerozPCM16AudioConverter::convertToPCM16Data(const AudioBuffer &buffer)
{
    const QString description = buffer.format.description();
    if (!m_currentInputFormatDescription || *m_currentInputFormatDescription != description) {
        if (m_audioConverter)
            m_audioConverter = src_delete(m_audioConverter);
        m_passThrough = false;
        const double ratio = buffer.format.sampleRate > 0 ? m_targetSampleRate / buffer.format.sampleRate : 0;
        if (buffer.format.isValid() && ratio == 1.0) {
            // Already at the target rate: only the downmix and the sample format change, nothing is held back.
            m_passThrough = true;
            ++m_convertersMade;
        } else if (buffer.format.isValid() && src_is_valid_ratio(ratio)) {
            int error = 0;
            // Mono after an explicit downmix, so the resampler only ever sees one channel.
            m_audioConverter = src_new(SRC_SINC_FASTEST, 1, &error);
            if (m_audioConverter)
                ++m_convertersMade;
        }
        m_currentInputFormatDescription = description;
    }
    if (!m_audioConverter && !m_passThrough)
        return std::nullopt;

    const qsizetype frames = buffer.frameCount();
    if (frames <= 0)
        return std::nullopt;
    const int channels = buffer.format.channels;
    m_mono.resize(size_t(frames));
    for (qsizetype frame = 0; frame < frames; ++frame) {
        float sum = 0;
        const float *samples = buffer.samples.data() + frame * channels;
        for (int channel = 0; channel < channels; ++channel)
            sum += samples[channel];
        m_mono[size_t(frame)] = sum / float(channels);
    }

    const float *output = m_mono.data();
    qsizetype produced = frames;
    if (!m_passThrough) {
        const qsizetype capacity = outputCapacity(m_targetSampleRate, buffer.format.sampleRate, frames);
        m_output.resize(size_t(capacity));
        SRC_DATA data{};
        data.data_in = m_mono.data();
        data.input_frames = long(frames);
        data.data_out = m_output.data();
        data.output_frames = long(capacity);
        data.end_of_input = 0;
        data.src_ratio = m_targetSampleRate / buffer.format.sampleRate;
        // The resampler may keep a few frames back for the next buffer; nothing is flushed.
        if (src_process(m_audioConverter, &data) != 0)
            return std::nullopt;
        produced = data.output_frames_gen;
        output = m_output.data();
    }
    if (produced <= 0)
        return std::nullopt;

    QByteArray bytes(produced * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < produced; ++i) {
        const float clamped = std::clamp(output[i], -1.0f, 1.0f);
        const qint16 sample = qint16(std::lround(clamped * 32767.0f));
        qToLittleEndian(sample, bytes.data() + i * 2);
    }
    return bytes;
}
