#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The samples of a RIFF WAVE file (integer PCM of 8/16/24/32 bits or 32-bit float),
// de-interleaved and scaled to -1…1.
struct WavAudio {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;

    qint64 frameCount() const { return channels.empty() ? 0 : qint64(channels.front().size()); }
    // The channels mixed down to one, as 16-bit samples.
    std::vector<qint16> monoPcm16() const;

    // Nothing, with the reason in `error`, when the bytes are not a WAV file we can read.
    static std::optional<WavAudio> parse(const QByteArray &bytes, QString *error = nullptr);
    static std::optional<WavAudio> readFile(const QString &path, QString *error = nullptr);
};
