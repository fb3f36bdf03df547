/*
 * Builds a complete WAV file in memory: the sizes are checked in 64 bits first, then the header
 * fields are written in their fixed order and the samples copied behind them.
 */
#include "voice/providers/RerozWAVFileBuilder.h"

#include <QtEndian>

namespace RerozWAVFileBuilder {

namespace {
template<typename T>
void append(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    // WAV fields are little-endian, and the type named at each call fixes how many bytes the field
    // takes.
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}
} // namespace

QByteArray buildWAVData(const QByteArray &pcm16MonoAudio, std::int64_t sampleRate, std::int64_t channelCount,
                        std::int64_t bitsPerSample)
{
    constexpr std::int64_t max32 = 0xFFFFFFFFLL;
    constexpr std::int64_t max16 = 0xFFFF;
    const std::int64_t dataSize = pcm16MonoAudio.size();
    const std::int64_t byteRate = sampleRate * channelCount * bitsPerSample / 8;
    if (dataSize + 36 > max32 || sampleRate < 0 || sampleRate > max32 || channelCount < 0 || channelCount > max16
        || bitsPerSample < 0 || bitsPerSample > max16 || byteRate > max32 || channelCount * bitsPerSample / 8 > max16)
        return {};

    QByteArray out;
    out.reserve(44 + dataSize);
    out.append("RIFF", 4);
    // Counts everything after this field: the 44 header bytes less the first 8, plus the samples,
    // so 3200 bytes of audio give 3236.
    append<quint32>(out, quint32(36 + dataSize));
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    append<quint32>(out, 16);
    append<quint16>(out, 1);
    append<quint16>(out, quint16(channelCount));
    append<quint32>(out, quint32(sampleRate));
    append<quint32>(out, quint32(byteRate));
    append<quint16>(out, quint16(channelCount * bitsPerSample / 8));
    append<quint16>(out, quint16(bitsPerSample));
    out.append("data", 4);
    append<quint32>(out, quint32(dataSize));
    out.append(pcm16MonoAudio);
    return out;
}

} // namespace RerozWAVFileBuilder
