#include "voice/recording/WavRecorder.h"

#include "platform/AppPaths.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>

#include <cmath>

namespace {
constexpr double kSilentPower = -160.0;

void putU32(char *at, quint32 value) { qToLittleEndian(value, at); }
void putU16(char *at, quint16 value) { qToLittleEndian(value, at); }

QString sourceErrorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("the audio input could not be opened");
    case QAudio::IOError:
        return QStringLiteral("the audio input stopped delivering sound");
    case QAudio::FatalError:
        return QStringLiteral("the sound server went away");
    case QAudio::UnderrunError:
    case QAudio::NoError:
        break;
    }
    return QStringLiteral("the audio input stopped");
}
} // namespace

WavRecorder::WavRecorder(QString path, int sampleRate, int channels, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_file(m_path)
{
    m_soundWatch.setInterval(noSoundTimeoutMs / 4);
    connect(&m_soundWatch, &QTimer::timeout, this, &WavRecorder::checkSoundArrives);
}

WavRecorder::~WavRecorder()
{
    if (m_recording)
        stop();
}

QString WavRecorder::prepare()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return QStringLiteral("no audio input device");
    QAudioFormat format;
    format.setSampleRate(m_sampleRate);
    format.setChannelCount(m_channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return QStringLiteral("the audio input \"%1\" does not take %2 Hz, %3 channel(s), 16-bit")
            .arg(device.description())
            .arg(m_sampleRate)
            .arg(m_channels);
    if (const QString reason = openFile(); !reason.isEmpty())
        return reason;
    m_source = std::make_unique<QAudioSource>(device, format);
    return {};
}

QString WavRecorder::openFile()
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return m_file.errorString();
    AppPaths::makePrivateFile(m_path);
    if (!writeHeader(0)) {
        const QString reason = m_file.errorString();
        m_file.close();
        QFile::remove(m_path);
        return reason;
    }
    return {};
}

bool WavRecorder::record()
{
    if (!m_source)
        return false;
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError) {
        m_soundServerMissing = m_source->error() == QAudio::FatalError;
        m_source->stop();
        m_input = nullptr;
        return false;
    }
    connect(m_source.get(), &QAudioSource::stateChanged, this, &WavRecorder::sourceStateChanged);
    attach(m_input);
    m_sinceSound.start();
    m_soundWatch.start();
    return true;
}

QString WavRecorder::recordFrom(QIODevice *input)
{
    if (m_recording)
        return QStringLiteral("already recording");
    if (!m_file.isOpen()) {
        if (const QString reason = openFile(); !reason.isEmpty())
            return reason;
    }
    attach(input);
    return {};
}

void WavRecorder::attach(QIODevice *input)
{
    m_input = input;
    connect(input, &QIODevice::readyRead, this, &WavRecorder::readAvailable);
    // The audio source deletes its device when the sound server goes, without a word to the reader.
    connect(input, &QObject::destroyed, this, [this] { interrupt(sourceErrorText(QAudio::FatalError)); });
    m_recording = true;
}

void WavRecorder::stop()
{
    if (!m_recording)
        return;
    readAvailable();
    detach();
    if (m_source)
        m_source->stop();
}

void WavRecorder::checkSoundArrives()
{
    // What the source holds is read first: a main thread that was busy has not missed any sound.
    readAvailable();
    if (!m_recording || m_sinceSound.elapsed() < noSoundTimeoutMs)
        return;
    interrupt(sourceErrorText(QAudio::IOError));
    // Not inside the source's own call here: its stream can be let go at once.
    if (m_source)
        m_source->stop();
}

void WavRecorder::sourceStateChanged()
{
    if (m_source && m_source->state() == QAudio::StoppedState && m_source->error() != QAudio::NoError)
        interrupt(sourceErrorText(m_source->error()));
}

void WavRecorder::interrupt(const QString &reason)
{
    if (!m_recording)
        return;
    // Called from inside the audio source (its device is being deleted, or its state changes):
    // the source is left as it is, and the owner hears of it once the source has returned.
    readAvailable();
    detach();
    QTimer::singleShot(0, this, [this, reason] { Q_EMIT interrupted(reason); });
}

void WavRecorder::detach()
{
    // Nothing of the source reaches this recorder any more, and its file is complete.
    m_recording = false;
    m_soundWatch.stop();
    if (m_input)
        disconnect(m_input, nullptr, this, nullptr);
    if (m_source)
        disconnect(m_source.get(), nullptr, this, nullptr);
    m_input = nullptr;
    finishFile();
}

void WavRecorder::finishFile()
{
    writeHeader(quint32(m_dataBytes));
    m_file.close();
}

double WavRecorder::currentTime() const
{
    return double(m_dataBytes) / double(m_sampleRate * m_channels * 2);
}

void WavRecorder::readAvailable()
{
    if (!m_input)
        return;
    const QByteArray bytes = m_input->readAll();
    if (!bytes.isEmpty())
        consume(bytes);
}

void WavRecorder::consume(const QByteArray &incoming)
{
    // Whole frames only, so the file stays a sequence of complete samples; a frame split across
    // two reads is finished by the next one rather than dropped, which would shift every later sample.
    const QByteArray bytes = m_partialFrame + incoming;
    const qint64 usable = bytes.size() - bytes.size() % (2 * m_channels);
    m_partialFrame = bytes.mid(usable);
    if (usable <= 0)
        return;
    if (m_file.write(bytes.constData(), usable) == usable)
        m_dataBytes += usable;
    m_sinceSound.start();
    if (m_metering) {
        const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData());
        for (qint64 i = 0; i < usable / 2; ++i) {
            const double value = qFromLittleEndian(samples[i]) / 32768.0;
            m_sumSquares += value * value;
        }
        m_meterSamples += usable / 2;
    }
    if (!m_sawFirstBuffer) {
        m_sawFirstBuffer = true;
        Q_EMIT firstBuffer();
    }
}

void WavRecorder::updateMeters()
{
    readAvailable();
    if (m_meterSamples == 0)
        return;
    const double rms = std::sqrt(m_sumSquares / double(m_meterSamples));
    m_averagePower = rms > 0 ? std::max(kSilentPower, 20.0 * std::log10(rms)) : kSilentPower;
    m_sumSquares = 0;
    m_meterSamples = 0;
}

double WavRecorder::averagePower(int channel) const
{
    return channel >= 0 && channel < m_channels ? m_averagePower : kSilentPower;
}

bool WavRecorder::writeHeader(quint32 dataBytes)
{
    char header[headerSize];
    const quint16 blockAlign = quint16(m_channels * 2);
    memcpy(header, "RIFF", 4);
    putU32(header + 4, 36 + dataBytes);
    memcpy(header + 8, "WAVEfmt ", 8);
    putU32(header + 16, 16);
    putU16(header + 20, 1); // integer PCM
    putU16(header + 22, quint16(m_channels));
    putU32(header + 24, quint32(m_sampleRate));
    putU32(header + 28, quint32(m_sampleRate) * blockAlign);
    putU16(header + 32, blockAlign);
    putU16(header + 34, 16);
    memcpy(header + 36, "data", 4);
    putU32(header + 40, dataBytes);
    const qint64 position = m_file.pos();
    if (!m_file.seek(0) || m_file.write(header, headerSize) != headerSize)
        return false;
    return position <= headerSize || m_file.seek(position);
}
