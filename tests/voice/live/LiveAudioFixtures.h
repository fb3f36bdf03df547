#pragma once
// Helpers shared by the live-audio tests: speech made with espeak-ng and sox, WAV files read back,
// and playback into the test desktop's null sink.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace LiveAudio {

inline bool run(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

inline QByteArray output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

// Sentences spoken by espeak-ng, each preceded and followed by `silenceSeconds` of silence, in
// one WAV file at the given rate and channel count (16-bit, for paplay).
// Also returns each sentence's own length in seconds.
inline bool makeSpeech(const QString &dir, const QStringList &sentences, double silenceSeconds, int rate,
                       int channels, const QString &outPath, std::vector<double> *lengths = nullptr)
{
    const QString silence = dir + QStringLiteral("/silence.wav");
    if (!run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                       QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                       QStringLiteral("16"), silence, QStringLiteral("trim"), QStringLiteral("0"),
                                       QString::number(silenceSeconds)}))
        return false;
    QStringList parts{silence};
    for (int i = 0; i < sentences.size(); ++i) {
        const QString path = dir + QStringLiteral("/sentence-%1.wav").arg(i);
        if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), path, sentences[i]}))
            return false;
        if (lengths)
            lengths->push_back(output(QStringLiteral("soxi"), {QStringLiteral("-D"), path}).trimmed().toDouble());
        parts << path << silence;
    }
    return run(QStringLiteral("sox"), parts + QStringList{QStringLiteral("-b"), QStringLiteral("16"), outPath,
                                                          QStringLiteral("rate"), QString::number(rate),
                                                          QStringLiteral("channels"), QString::number(channels)});
}

// Raw float samples of a sound file, converted by sox to the given rate and channel count.
inline std::vector<float> floatSamples(const QString &path, int rate, int channels)
{
    const QString raw = path + QStringLiteral(".f32");
    run(QStringLiteral("sox"), {path, QStringLiteral("-t"), QStringLiteral("f32"), QStringLiteral("-r"),
                                QString::number(rate), QStringLiteral("-c"), QString::number(channels), raw});
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

struct Wav {
    int format = 0, channels = 0, sampleRate = 0, byteRate = 0, blockAlign = 0, bits = 0;
    std::vector<qint16> samples;
};

// Reads a canonical 44-byte-header PCM WAV file; nothing when the header is not one.
inline std::optional<Wav> readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44)
        return std::nullopt;
    const auto *h = reinterpret_cast<const uchar *>(bytes.constData());
    if (bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE" || bytes.mid(12, 4) != "fmt "
        || bytes.mid(36, 4) != "data")
        return std::nullopt;
    if (qFromLittleEndian<quint32>(h + 4) != quint32(bytes.size() - 8)
        || qFromLittleEndian<quint32>(h + 16) != 16
        || qFromLittleEndian<quint32>(h + 40) != quint32(bytes.size() - 44))
        return std::nullopt;
    Wav wav;
    wav.format = qFromLittleEndian<quint16>(h + 20);
    wav.channels = qFromLittleEndian<quint16>(h + 22);
    wav.sampleRate = int(qFromLittleEndian<quint32>(h + 24));
    wav.byteRate = int(qFromLittleEndian<quint32>(h + 28));
    wav.blockAlign = qFromLittleEndian<quint16>(h + 32);
    wav.bits = qFromLittleEndian<quint16>(h + 34);
    wav.samples.resize(std::size_t(bytes.size() - 44) / 2);
    for (std::size_t i = 0; i < wav.samples.size(); ++i)
        wav.samples[i] = qFromLittleEndian<qint16>(h + 44 + 2 * i);
    return wav;
}

// True when the test desktop's sound server is there (scripts/with-test-services.sh).
inline bool haveSoundServer()
{
    return run(QStringLiteral("pactl"), {QStringLiteral("info")}, 10000);
}

// Plays a file into the default sink; the returned process ends when playback does.
inline QProcess *play(const QString &path, QObject *parent)
{
    auto *process = new QProcess(parent);
    process->start(QStringLiteral("paplay"), {path});
    return process;
}

} // namespace LiveAudio
