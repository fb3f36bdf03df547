#pragma once

#include "platform/AudioBuffer.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct SRC_STATE_tag;

// Turns captured buffers of any rate and channel count into 16-bit signed little-endian mono
// PCM at the target rate. The resampler is kept while the input format stays the same, so
// consecutive buffers join seamlessly; a new format starts a new one. Not thread-safe: one
// caller (the audio thread) at a time.
class RerozPCM16AudioConverter
{
public:
    explicit RerozPCM16AudioConverter(double targetSampleRate);
    ~RerozPCM16AudioConverter();
    RerozPCM16AudioConverter(const RerozPCM16AudioConverter &) = delete;
    RerozPCM16AudioConverter &operator=(const RerozPCM16AudioConverter &) = delete;

    // The converted samples, or nothing when the buffer cannot be converted or yields no frame.
    std::optional<QByteArray> convertToPCM16Data(const AudioBuffer &buffer);

    double targetSampleRate() const { return m_targetSampleRate; }
    std::optional<QString> currentInputFormatDescription() const { return m_currentInputFormatDescription; }
    // How many converters were made so far (one per input format seen in a row).
    int convertersMade() const { return m_convertersMade; }

    // Room for the output of one input buffer: ceil(target ÷ input × frames) + 32.
    static qsizetype outputCapacity(double targetRate, double inputRate, qsizetype inputFrames);

private:
    double m_targetSampleRate;
    SRC_STATE_tag *m_audioConverter = nullptr;
    bool m_passThrough = false;
    std::optional<QString> m_currentInputFormatDescription;
    int m_convertersMade = 0;
    std::vector<float> m_mono;
    std::vector<float> m_output;
};
