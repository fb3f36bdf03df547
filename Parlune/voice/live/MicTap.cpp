#include "voice/live/MicTap.h"

#include "voice/recording/WavRecorder.h"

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
    m_clock.start();
}

MicTap::~MicTap() { close(); }

QString MicTap::open(std::unique_ptr<MicrophoneSource> source, MicrophoneSource::Format format)
{
    close();
    if (!source)
        return QStringLiteral("no microphone is set up in this program");
    m_format = format;
    m_source = std::move(source);
    const quint64 capture = ++m_capture;
    MicrophoneSource::Handlers handlers;
    handlers.onAudio = [this](const char *data, std::size_t bytes) { take(data, bytes); };
    handlers.onFailure = [this, capture](const QString &reason) {
        QMetaObject::invokeMethod(
            this,
            [this, capture, reason] {
                if (capture == m_capture)
                    failLater(reason);
            },
            Qt::QueuedConnection);
    };
    try {
        m_source->start(format, std::move(handlers));
    } catch (const MicrophoneSource::Error &error) {
        m_source.reset();
        return error.message;
    }
    m_lastSoundMs = m_clock.elapsed();
    m_soundWatch->start();
    return {};
}

void MicTap::close()
{
    m_soundWatch->stop();
    m_failing = false;
    ++m_capture;
    if (!m_source)
        return;
    m_source->stop();
    m_source.reset();
    m_pending.clear();
    m_sampleTime = 0;
}

void MicTap::checkSoundArrives()
{
    if (m_source && m_clock.elapsed() - m_lastSoundMs >= WavRecorder::noSoundTimeoutMs)
        failLater(QStringLiteral("the microphone stopped delivering sound"));
}

void MicTap::failLater(const QString &reason)
{
    if (m_failing || !m_source)
        return;
    m_failing = true;
    close();
    if (m_failure)
        m_failure(reason);
}

void MicTap::take(const char *data, std::size_t bytes)
{
    if (bytes > 0)
        m_lastSoundMs = m_clock.elapsed();
    m_pending.append(data, qsizetype(bytes));
    const int channels = m_format.channels;
    const qsizetype chunkBytes = qsizetype(m_framesPerBuffer) * m_format.bytesPerFrame();
    if (chunkBytes <= 0 || m_format.sampleType != MicrophoneSource::SampleType::Float32)
        return;
    qsizetype offset = 0;
    while (m_pending.size() - offset >= chunkBytes) {
        auto buffer = std::make_shared<AudioBuffer>();
        buffer->format = AudioFormat{double(m_format.sampleRate), channels};
        buffer->samples.resize(std::size_t(m_framesPerBuffer) * std::size_t(channels));
        std::memcpy(buffer->samples.data(), m_pending.constData() + offset, std::size_t(chunkBytes));
        offset += chunkBytes;
        const qint64 when = m_sampleTime;
        m_sampleTime += m_framesPerBuffer;
        if (m_sink)
            m_sink(buffer, when);
    }
    m_pending.remove(0, offset);
}
