#include "platform/audio/WavAudio.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
quint32 u32(const char *at) { return qFromLittleEndian<quint32>(at); }
quint16 u16(const char *at) { return qFromLittleEndian<quint16>(at); }

std::optional<WavAudio> fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}
} // namespace

std::vector<qint16> WavAudio::monoPcm16() const
{
    const qint64 frames = frameCount();
    std::vector<qint16> out(size_t(frames), 0);
    if (channels.empty())
        return out;
    for (qint64 i = 0; i < frames; ++i) {
        float sum = 0;
        for (const auto &channel : channels)
            sum += channel[size_t(i)];
        const float mixed = std::clamp(sum / float(channels.size()), -1.0f, 1.0f);
        out[size_t(i)] = qint16(std::lround(mixed * 32767.0f));
    }
    return out;
}

std::optional<WavAudio> WavAudio::parse(const QByteArray &bytes, QString *error)
{
    const char *data = bytes.constData();
    const qint64 size = bytes.size();
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return fail(error, QStringLiteral("not a RIFF WAVE file"));
    int format = 0, channelCount = 0, bits = 0;
    quint32 rate = 0;
    bool haveFormat = false;
    qint64 at = 12;
    while (at + 8 <= size) {
        const char *id = data + at;
        const qint64 length = u32(data + at + 4);
        const qint64 body = at + 8;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (length < 16 || body + 16 > size)
                return fail(error, QStringLiteral("truncated format chunk"));
            format = u16(data + body);
            channelCount = u16(data + body + 2);
            rate = u32(data + body + 4);
            bits = u16(data + body + 14);
            if (format == 0xFFFE && length >= 26 && body + 26 <= size)
                format = u16(data + body + 24); // WAVE_FORMAT_EXTENSIBLE: the sub-format's tag
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFormat)
                return fail(error, QStringLiteral("data before format chunk"));
            const bool isInt = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool isFloat = format == 3 && bits == 32;
            if (!(isInt || isFloat) || channelCount < 1 || rate == 0)
                return fail(error, QStringLiteral("unsupported sample format (tag %1, %2 bits)").arg(format).arg(bits));
            // A recorder that was cut off may leave the size at zero or too large: take what is there.
            qint64 available = std::min<qint64>(length == 0 ? size - body : length, size - body);
            const int frameBytes = channelCount * bits / 8;
            const qint64 frames = available / frameBytes;
            WavAudio audio;
            audio.sampleRate = int(rate);
            audio.channels.assign(size_t(channelCount), std::vector<float>(size_t(frames)));
            const char *p = data + body;
            for (qint64 f = 0; f < frames; ++f) {
                for (int c = 0; c < channelCount; ++c) {
                    float value = 0;
                    if (isFloat) {
                        quint32 raw = u32(p);
                        std::memcpy(&value, &raw, 4);
                    } else if (bits == 8) {
                        value = (quint8(*p) - 128) / 128.0f;
                    } else if (bits == 16) {
                        value = qint16(u16(p)) / 32768.0f;
                    } else if (bits == 24) {
                        qint32 v = qint32(quint8(p[0]) | (quint8(p[1]) << 8) | (quint8(p[2]) << 16));
                        if (v & 0x800000)
                            v -= 0x1000000;
                        value = v / 8388608.0f;
                    } else {
                        value = float(qint32(u32(p)) / 2147483648.0);
                    }
                    audio.channels[size_t(c)][size_t(f)] = value;
                    p += bits / 8;
                }
            }
            return audio;
        }
        at = body + length + (length & 1);
    }
    return fail(error, QStringLiteral("no data chunk"));
}

std::optional<WavAudio> WavAudio::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    return parse(file.readAll(), error);
}
