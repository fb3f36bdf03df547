#pragma once

#include <QString>

#include <memory>
#include <vector>

// The shape of a stream of float PCM: frames per second and interleaved channels.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;

    bool isValid() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const AudioFormat &) const = default;
    QString description() const
    {
        return QStringLiteral("%1 Hz, %2 ch, float32 interleaved").arg(sampleRate).arg(channels);
    }
};

// One buffer of captured audio: float samples in [-1, 1], channels interleaved frame by frame.
struct AudioBuffer {
    AudioFormat format;
    std::vector<float> samples;

    qsizetype frameCount() const
    {
        return format.channels > 0 ? qsizetype(samples.size()) / format.channels : 0;
    }
};

// Buffers are handed to several consumers without copying the audio.
using AudioBufferPtr = std::shared_ptr<const AudioBuffer>;
