#include "voice/live/MicTap.h"

#include <QAudioSource>

#include <cstring>

MicTap::MicTap(int framesPerBuffer, Sink sink, Failure failure)
    : m_framesPerBuffer(framesPerBuffer)
    , m_sink(std::move(sink))
    , m_failure(std::move(failure))
{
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
    connect(m_source, &QAudioSource::stateChanged, this, &MicTap::stateChanged);
    return {};
}

void MicTap::close()
{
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
    if (m_source && m_source->state() == QAudio::StoppedState && m_source->error() != QAudio::NoError) {
        const QString reason = QStringLiteral("audio source error %1").arg(int(m_source->error()));
        close();
        if (m_failure)
            m_failure(reason);
    }
}

void MicTap::readAvailable()
{
    if (!m_io)
        return;
    m_pending += m_io->readAll();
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
