#include "voice/live/SharedMicCapture.h"

#include "platform/Log.h"
#include "voice/live/MicTap.h"

PARLUNE_LOGGING_CATEGORY(lcSharedMicCapture, "SharedMicCapture")

namespace {
QString describe(const MicrophoneSource::Format &format)
{
    return QStringLiteral("%1 Hz, %2 ch, %3")
        .arg(format.sampleRate)
        .arg(format.channels)
        .arg(format.sampleType == MicrophoneSource::SampleType::Float32 ? QStringLiteral("float32") : QStringLiteral("int16"));
}
} // namespace

SharedMicCapture::SharedMicCapture(SourceFactory sourceFactory, QObject *parent)
    : QObject(parent)
    , m_sourceFactory(std::move(sourceFactory))
    , m_consumers(std::make_shared<const Entries>())
{
    if (!m_sourceFactory)
        m_sourceFactory = [] { return MicrophoneSource::makeDefault(); };
    m_thread.setObjectName(QStringLiteral("SharedMicCapture"));
    m_tap = new MicTap(
        framesPerBuffer, [this](const AudioBufferPtr &buffer, qint64 when) { deliver(buffer, when); },
        [this](const QString &reason) { captureDied(reason); });
    m_tap->moveToThread(&m_thread);
    m_thread.start();
}

SharedMicCapture::~SharedMicCapture()
{
    stop();
    QMetaObject::invokeMethod(m_tap, [tap = m_tap] { delete tap; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool SharedMicCapture::isRunning() const
{
    QMutexLocker lock(&m_lock);
    return m_isInstalled;
}

bool SharedMicCapture::start()
{
    if (isRunning())
        return true;

    std::unique_ptr<MicrophoneSource> source = m_sourceFactory();
    const MicrophoneSource::Input input = source ? source->defaultInput() : MicrophoneSource::Input{};
    // The input's own rate and channels, in float samples (the sound server converts).
    const MicrophoneSource::Format format = input.format.value_or(MicrophoneSource::Format{0, 0, MicrophoneSource::SampleType::Float32});
    if (format.channels <= 0 || format.sampleRate <= 0) {
        qCCritical(lcSharedMicCapture).noquote()
            << QStringLiteral("input format not ready: channels=%1 rate=%2")
                   .arg(qMax(0, format.channels))
                   .arg(double(qMax(0, format.sampleRate)), 0, 'f', 6)
            << (source && !input.serverAnswered ? QStringLiteral("(no sound server is running)") : QString());
        return false;
    }

    QString error;
    QMetaObject::invokeMethod(
        m_tap, [&] { error = m_tap->open(std::move(source), format); }, Qt::BlockingQueuedConnection);
    if (!error.isEmpty()) {
        qCCritical(lcSharedMicCapture).noquote() << QStringLiteral("engine.start() failed: %1").arg(error);
        return false;
    }
    {
        QMutexLocker lock(&m_lock);
        m_isInstalled = true;
    }
    Log::line(lcSharedMicCapture(), QStringLiteral("started format=%1").arg(describe(format)));
    return true;
}

void SharedMicCapture::stop()
{
    {
        QMutexLocker lock(&m_lock);
        if (!m_isInstalled)
            return;
        m_isInstalled = false;
    }
    QMetaObject::invokeMethod(m_tap, [tap = m_tap] { tap->close(); }, Qt::BlockingQueuedConnection);
    Log::line(lcSharedMicCapture(), QStringLiteral("stopped"));
}

void SharedMicCapture::captureDied(const QString &reason)
{
    // Runs on the capture thread; the tap has already closed itself, so a later start() opens anew.
    {
        QMutexLocker lock(&m_lock);
        m_isInstalled = false;
    }
    qCCritical(lcSharedMicCapture).noquote() << QStringLiteral("capture stopped: %1").arg(reason);
}

qint64 SharedMicCapture::addConsumer(Consumer consumer)
{
    QMutexLocker lock(&m_lock);
    const qint64 token = m_nextToken++;
    auto next = std::make_shared<Entries>(*m_consumers);
    next->push_back({token, std::make_shared<const Consumer>(std::move(consumer))});
    m_consumers = std::move(next);
    Log::line(lcSharedMicCapture(),
              QStringLiteral("consumer added (token=%1, total=%2)").arg(token).arg(m_consumers->size()));
    return token;
}

void SharedMicCapture::removeConsumer(qint64 token)
{
    QMutexLocker lock(&m_lock);
    auto next = std::make_shared<Entries>(*m_consumers);
    std::erase_if(*next, [token](const Entry &entry) { return entry.token == token; });
    m_consumers = std::move(next);
    Log::line(lcSharedMicCapture(),
              QStringLiteral("consumer removed (token=%1, remaining=%2)").arg(token).arg(m_consumers->size()));
}

void SharedMicCapture::deliver(const AudioBufferPtr &buffer, qint64 sampleTime)
{
    std::shared_ptr<const Entries> consumers;
    {
        QMutexLocker lock(&m_lock);
        consumers = m_consumers;
    }
    for (const Entry &entry : *consumers) {
        // One faulty consumer must neither stop the others nor escape into the audio thread.
        try {
            (*entry.callback)(buffer, sampleTime);
        } catch (...) {
        }
    }
}
