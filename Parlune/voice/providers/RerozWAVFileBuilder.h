#pragma once

#include <QByteArray>

#include <cstdint>

// The 44-byte RIFF/WAVE header of plain integer PCM, followed by the samples unchanged.
namespace RerozWAVFileBuilder {

// Empty when a field would not fit its place in the header (data of 4 294 967 260 bytes or
// more, a channel count or sample size beyond 16 bits, a rate or byte rate beyond 32 bits):
// a wrong header is never written.
QByteArray buildWAVData(const QByteArray &pcm16MonoAudio, std::int64_t sampleRate, std::int64_t channelCount,
                        std::int64_t bitsPerSample);

} // namespace RerozWAVFileBuilder
