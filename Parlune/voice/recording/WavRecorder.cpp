/*
 * Moves audio from a capture source or a QIODevice into a WAV file. Source callbacks append to a
 * mutex-guarded buffer and post readAvailable() to this object's event loop, where the file
 * writing, metering and signals happen. Both kinds of input meet in readAvailable() and consume().
 * stop() and interrupt() end a recording the same way: stop the source, drain what is left, then
 * detach(), which completes the header. prepare() has to succeed before record(), while
 * recordFrom() opens the file itself when needed.
 */
#include "voice/recording/WavRecorder.h"

#include "platform/AppPaths.h"
#include "platform/MicrophoneSource.h"

#include <QTimer>
#include <QtEndian>

#include <cmath>

namespace {
constexpr double kSilentPower = -160.0;

void putU32(char *at, quint32 value) { qToLittleEndian(value, at); }
void putU16(char *at, quint16 value) { qToLittleEndian(value, at); }

const QString noSoundText = QStringLiteral("the microphone stopped delivering sound");
} // namespace

WavRecorder::WavRecorder(QString path, int sampleRate, int channels, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_file(m_path)
{
    // Checked every 3000 / 4 = 750 ms, so a dead microphone is noticed roughly 3 to 3.75 s after
    // its last sound.
    m_soundWatch.setInterval(noSoundTimeoutMs / 4);
    connect(&m_soundWatch, &QTimer::timeout, this, &WavRecorder::checkSoundArrives);
}

WavRecorder::~WavRecorder()
{
    // The source's handlers hold a raw `this`, so a running source is stopped before the members
    // go away.
    if (m_recording)
        stop();
}

QString WavRecorder::prepare()
{
    m_source = MicrophoneSource::makeDefault();
    if (!m_source)
        return QStringLiteral("no microphone is set up in this program");
    return openFile();
}

QString WavRecorder::openFile()
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return m_file.errorString();
    AppPaths::makePrivateFile(m_path);
    // A header with data size 0 reserves the first 44 bytes; audio is written after it and
    // finishFile() overwrites it with the real size.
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
    if (!m_source || !m_file.isOpen())
        return false;
    MicrophoneSource::Handlers handlers;
    handlers.onAudio = [this](const char *data, std::size_t bytes) {
        QMutexLocker lock(&m_arrivedLock);
        m_arrived.append(data, qsizetype(bytes));
        // One posted call covers every chunk that arrives before it runs, so a busy event loop
        // does not collect a backlog of calls.
        if (!m_arrivalPosted) {
            m_arrivalPosted = true;
            QMetaObject::invokeMethod(this, &WavRecorder::readAvailable, Qt::QueuedConnection);
        }
    };
    handlers.onFailure = [this](const QString &reason) {
        // Queued because interrupt() stops the source, which must not happen from inside the
        // source's own callback.
        QMetaObject::invokeMethod(this, [this, reason] { sourceFailed(reason); }, Qt::QueuedConnection);
    };
    try {
        m_source->start(MicrophoneSource::Format{m_sampleRate, m_channels, MicrophoneSource::SampleType::Int16},
                        std::move(handlers));
    } catch (const MicrophoneSource::Error &error) {
        m_soundServerMissing = error.kind == MicrophoneSource::Error::Kind::serverUnavailable;
        m_startFailure = error.message;
        return false;
    }
    m_recording = true;
    // The start counts as sound, so a microphone that never delivers anything also gets the full
    // timeout.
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
    // The sound watch is not started for a device, so a quiet input is not timed out. Data it
    // already held is picked up by the next readyRead, updateMeters() or stop().
    m_input = input;
    connect(input, &QIODevice::readyRead, this, &WavRecorder::readAvailable);
    // The QPointer is already null when destroyed is emitted, so the drain in interrupt() does not
    // touch the dying device.
    connect(input, &QObject::destroyed, this, [this] { interrupt(QStringLiteral("the audio input went away")); });
    m_recording = true;
}

void WavRecorder::stop()
{
    if (!m_recording)
        return;
    // Released first, so that everything it delivered is here to be written.
    if (m_source)
        m_source->stop();
    // Has to run before detach(): once m_recording is false, readAvailable() returns without
    // reading.
    readAvailable();
    detach();
}

void WavRecorder::checkSoundArrives()
{
    // What has arrived is read first: a main thread that was busy has not missed any sound.
    readAvailable();
    if (!m_recording || m_sinceSound.elapsed() < noSoundTimeoutMs)
        return;
    interrupt(noSoundText);
}

void WavRecorder::sourceFailed(const QString &reason)
{
    interrupt(reason);
}

void WavRecorder::interrupt(const QString &reason)
{
    // The source's failure and the sound watch can both report the same loss. The first one ends
    // the recording and later ones stop here, as does a failure still queued when stop() ran.
    if (!m_recording)
        return;
    if (m_source)
        m_source->stop();
    readAvailable();
    detach();
    // The owner hears of it from the event loop, never from inside the caller that noticed.
    QTimer::singleShot(0, this, [this, reason] { Q_EMIT interrupted(reason); });
}

void WavRecorder::detach()
{
    // Nothing of the source reaches this recorder any more, and its file is complete.
    m_recording = false;
    m_soundWatch.stop();
    if (m_input)
        disconnect(m_input, nullptr, this, nullptr);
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
    // Two bytes per sample: at 16000 Hz mono that is 32000 bytes a second, so 48000 bytes are 1.5
    // s.
    return double(m_dataBytes) / double(m_sampleRate * m_channels * 2);
}

void WavRecorder::readAvailable()
{
    if (!m_recording)
        return;
    QByteArray bytes;
    if (m_input) {
        bytes = m_input->readAll();
    } else {
        QMutexLocker lock(&m_arrivedLock);
        // The swap keeps the lock short, so the source's thread does not wait for the file write.
        // The flag is cleared under the same lock, so the next chunk posts a new call.
        bytes.swap(m_arrived);
        m_arrivalPosted = false;
    }
    if (!bytes.isEmpty())
        consume(bytes);
}

void WavRecorder::consume(const QByteArray &incoming)
{
    // Whole frames only, so the file stays a sequence of complete samples; a frame split across
    // two reads is finished by the next one rather than dropped, which would shift every later sample.
    const QByteArray bytes = m_partialFrame + incoming;
    // For mono a frame is 2 bytes: 1 byte held over plus 1024 new ones gives 1025, of which 1024
    // are written and 1 is kept.
    const qint64 usable = bytes.size() - bytes.size() % (2 * m_channels);
    m_partialFrame = bytes.mid(usable);
    if (usable <= 0)
        return;
    if (m_file.write(bytes.constData(), usable) == usable)
        m_dataBytes += usable;
    // Silent samples count as sound here; the watch runs out when no whole frame arrives.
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
    // With nothing new to measure, the previous power stays instead of dropping to silence.
    if (m_meterSamples == 0)
        return;
    const double rms = std::sqrt(m_sumSquares / double(m_meterSamples));
    // A constant level of 16384 gives an rms of 0.5, about -6 dB. An rms of 0 is handled apart
    // because its logarithm is minus infinity.
    m_averagePower = rms > 0 ? std::max(kSilentPower, 20.0 * std::log10(rms)) : kSilentPower;
    m_sumSquares = 0;
    m_meterSamples = 0;
}

double WavRecorder::averagePower(int channel) const
{
    // consume() pools the samples of all channels, so each valid channel reports the same value.
    return channel >= 0 && channel < m_channels ? m_averagePower : kSilentPower;
}

bool WavRecorder::writeHeader(quint32 dataBytes)
{
    char header[headerSize];
    const quint16 blockAlign = quint16(m_channels * 2);
    memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the audio.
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
    // After the first header the file already stands at byte 44, where audio begins. With audio
    // written, the old end position is restored.
    return position <= headerSize || m_file.seek(position);
}
