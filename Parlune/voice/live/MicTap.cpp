#include "voice/live/MicTap.h"

#include "voice/recording/WavRecorder.h"

#include <QAudioSource>
#include <QTimer>

#include <cstring>

MicTap::MicTap(int framesPerBuffer, Sink sink, Failure failure)
    : m_framesPerBuffer(framesPerBuffer)
    , m_sink(std::move(sink))
    , m_failure(std::move(failure))
    , m_soundWatch(new QTimer(this))
{
    m_soundWatch->setInterval(WavRecorder::noSoundTimeoutMs / 4);
    connect(m_soundWatch, &QTimer::timeout, this, &MicTap::checkSoundArrives);
}

MicTap::~MicTap() { close(); }

QString MicTap::open(const QAudioDevice &device, const QAudioFormat &format)
{
    close();
    m_format = format;
    m_source = new QAudioSource(device, format, this);
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError || m_source->state() == QAudio::StoppedState) {
        const QString reason = QStringLiteral("audio source error %1").arg(int(m_source->error()));
        close();
        return reason;
    }
    connect(m_io, &QIODevice::readyRead, this, &MicTap::readAvailable);
    connect(m_io, &QObject::destroyed, this, [this] { failLater(QStringLiteral("the sound server went away")); });
    connect(m_source, &QAudioSource::stateChanged, this, &MicTap::stateChanged);
    m_sinceSound.start();
    m_soundWatch->start();
    return {};
}

void MicTap::close()
{
    m_soundWatch->stop();
    m_failing = false;
    if (!m_source)
        return;
    m_source->disconnect(this);
    if (m_io)
        m_io->disconnect(this);
    m_source->stop();
    delete m_source;
    m_source = nullptr;
    m_io = nullptr;
    m_pending.clear();
    m_sampleTime = 0;
}

void MicTap::stateChanged()
{
    // A device that goes away stops the source with an error; the owner must not think it runs.
    if (m_source && m_source->state() == QAudio::StoppedState && m_source->error() != QAudio::NoError)
        failLater(QStringLiteral("audio source error %1").arg(int(m_source->error())));
}

void MicTap::checkSoundArrives()
{
    readAvailable();
    if (m_source && m_sinceSound.elapsed() >= WavRecorder::noSoundTimeoutMs)
        failLater(QStringLiteral("the audio input stopped delivering sound"));
}

void MicTap::failLater(const QString &reason)
{
    // The source may be inside its own call (deleting its device, changing its state): it is
    // deleted only once that call has returned.
    if (m_failing || !m_source)
        return;
    m_failing = true;
    m_soundWatch->stop();
    QMetaObject::invokeMethod(
        this,
        [this, source = QPointer<QAudioSource>(m_source), reason] {
            if (!m_failing || m_source != source)
                return; // closed, or opened anew, meanwhile
            close();
            if (m_failure)
                m_failure(reason);
        },
        Qt::QueuedConnection);
}

void MicTap::readAvailable()
{
    if (!m_io)
        return;
    const QByteArray bytes = m_io->readAll();
    if (!bytes.isEmpty())
        m_sinceSound.start();
    m_pending += bytes;
    const int bytesPerFrame = m_format.bytesPerFrame();
    const int bytesPerSample = m_format.bytesPerSample();
    const int channels = m_format.channelCount();
    if (bytesPerFrame <= 0)
        return;
    const qsizetype chunkBytes = qsizetype(m_framesPerBuffer) * bytesPerFrame;
    qsizetype offset = 0;
    while (m_pending.size() - offset >= chunkBytes) {
        auto buffer = std::make_shared<AudioBuffer>();
        buffer->format = AudioFormat{double(m_format.sampleRate()), channels};
        buffer->samples.resize(std::size_t(m_framesPerBuffer) * std::size_t(channels));
        const char *bytes = m_pending.constData() + offset;
        if (m_format.sampleFormat() == QAudioFormat::Float) {
            std::memcpy(buffer->samples.data(), bytes, std::size_t(chunkBytes));
        } else {
            for (std::size_t i = 0; i < buffer->samples.size(); ++i)
                buffer->samples[i] = m_format.normalizedSampleValue(bytes + i * std::size_t(bytesPerSample));
        }
        offset += chunkBytes;
        const qint64 when = m_sampleTime;
        m_sampleTime += m_framesPerBuffer;
        if (m_sink)
            m_sink(buffer, when);
    }
    m_pending.remove(0, offset);
}
