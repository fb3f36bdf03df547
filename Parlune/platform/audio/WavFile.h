#pragma once

#include <QString>

#include <cstddef>

// A plain 16-bit PCM WAV file: the 44-byte RIFF header followed by little-endian samples.
namespace WavFile {

// Writes mono float samples (clamped to [-1, 1]) as 16-bit PCM at the given rate. The file is
// created private (0600). Returns false with a readable reason in `error` when it cannot.
bool writeMono16(const QString &path, const float *samples, std::size_t count, int sampleRate,
                 QString *error = nullptr);

} // namespace WavFile
