#include "platform/audio/WavFile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace WavFile {

namespace {
void put32(unsigned char *at, quint32 value) { qToLittleEndian<quint32>(value, at); }
void put16(unsigned char *at, quint16 value) { qToLittleEndian<quint16>(value, at); }
} // namespace

bool writeMono16(const QString &path, const float *samples, std::size_t count, int sampleRate, QString *error)
{
    const quint64 dataBytes = quint64(count) * 2;
    if (dataBytes > 0xFFFFFFFFull - 36) {
        if (error)
            *error = QStringLiteral("too many samples for a WAV file");
        return false;
    }

    std::vector<unsigned char> bytes(44 + dataBytes);
    unsigned char *h = bytes.data();
    std::copy_n("RIFF", 4, h);
    put32(h + 4, quint32(36 + dataBytes));
    std::copy_n("WAVE", 4, h + 8);
    std::copy_n("fmt ", 4, h + 12);
    put32(h + 16, 16);                       // size of the fmt chunk
    put16(h + 20, 1);                        // integer PCM
    put16(h + 22, 1);                        // mono
    put32(h + 24, quint32(sampleRate));
    put32(h + 28, quint32(sampleRate) * 2);  // bytes per second
    put16(h + 32, 2);                        // bytes per frame
    put16(h + 34, 16);                       // bits per sample
    std::copy_n("data", 4, h + 36);
    put32(h + 40, quint32(dataBytes));
    for (std::size_t i = 0; i < count; ++i) {
        const float clamped = std::clamp(samples[i], -1.0f, 1.0f);
        put16(h + 44 + 2 * i, quint16(qint16(std::lround(clamped * 32767.0f))));
    }

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())
        || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace WavFile
