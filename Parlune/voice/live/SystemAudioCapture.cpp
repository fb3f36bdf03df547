#include "voice/live/SystemAudioCapture.h"

#include "platform/Log.h"

#include <QPointer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <optional>

PARLUNE_LOGGING_CATEGORY(lcSystemAudio, "SystemAudio")

QString SystemAudioCapture::CaptureError::text() const
{
    switch (kind) {
    case Kind::startFailed:
        return QStringLiteral("SCStream.startCapture failed: ") + underlying;
    case Kind::streamSetup:
        return QStringLiteral("SCStream setup failed: ") + underlying;
    case Kind::noDisplays:
        return QStringLiteral("No display available for ScreenCaptureKit.");
    }
    return {};
}

SystemAudioCapture::SystemAudioCapture(SourceFactory sourceFactory, QObject *parent)
    : QObject(parent)
    , m_sourceFactory(std::move(sourceFactory))
{
}

SystemAudioCapture::~SystemAudioCapture()
{
    setOnBuffer(nullptr);
    if (m_source)
        m_source->stop();
}

void SystemAudioCapture::setOnBuffer(std::function<void(AudioBufferPtr)> onBuffer)
{
    auto next = onBuffer ? std::make_shared<const std::function<void(AudioBufferPtr)>>(std::move(onBuffer)) : nullptr;
    {
        std::lock_guard lock(m_sink->lock);
        m_sink->onBuffer = std::move(next);
    }
    // A buffer already on its way to the old callback may still be in it: the stream's thread
    // runs on until the source's stop, which may come later and elsewhere.
    std::lock_guard wait(m_sink->delivering);
}

void SystemAudioCapture::Sink::deliver(AudioBufferPtr buffer)
{
    if (!buffer || buffer->frameCount() == 0)
        return;
    std::lock_guard busy(delivering);
    std::shared_ptr<const std::function<void(AudioBufferPtr)>> callback;
    {
        std::lock_guard guard(lock);
        callback = onBuffer;
    }
    if (callback)
        (*callback)(std::move(buffer));
}

void SystemAudioCapture::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}

QCoro::Task<void> SystemAudioCapture::start()
{
    if (m_isRunning || m_source)
        co_return;

    std::unique_ptr<SystemAudioSource> source = m_sourceFactory ? m_sourceFactory() : nullptr;
    if (!source)
        throw CaptureError{CaptureError::Kind::startFailed, QStringLiteral("no system-audio source")};

    const quint64 generation = ++m_generation;
    QPointer<SystemAudioCapture> self(this);
    SystemAudioSource::Handlers handlers;
    handlers.onBuffer = [sink = m_sink](AudioBufferPtr buffer) { sink->deliver(std::move(buffer)); };
    handlers.onFailure = [self, generation](const QString &reason) {
        Log::line(lcSystemAudio(), QStringLiteral("Brenvoll SystemAudio: SCStream stopped with error: ") + reason);
        if (self)
            QMetaObject::invokeMethod(
                self.data(), [self, generation, reason] {
                    if (self)
                        self->captureDied(generation, reason);
                },
                Qt::QueuedConnection);
    };

    // Connecting to the sound server blocks; keep it off the caller's thread.
    SystemAudioSource *raw = source.get();
    QFuture<std::optional<SystemAudioSource::Error>> starting = QtConcurrent::run(
        [raw](SystemAudioSource::Handlers handlers) -> std::optional<SystemAudioSource::Error> {
            try {
                raw->start(AudioFormat{sampleRate, channels}, std::move(handlers));
                return std::nullopt;
            } catch (const SystemAudioSource::Error &error) {
                return error;
            }
        },
        std::move(handlers));
    const std::optional<SystemAudioSource::Error> failure = co_await starting;
    // The owner may have gone during the wait; the local source then stops as it is released.
    if (!self)
        co_return;

    if (failure) {
        switch (failure->kind) {
        case SystemAudioSource::Error::Kind::serverUnavailable:
            Log::line(lcSystemAudio(), QStringLiteral("Brenvoll SystemAudio: SCShareableContent failed: ") + failure->message);
            throw CaptureError{CaptureError::Kind::startFailed, failure->message};
        case SystemAudioSource::Error::Kind::noOutputDevice:
            throw CaptureError{CaptureError::Kind::noDisplays, failure->message};
        case SystemAudioSource::Error::Kind::streamSetup:
            throw CaptureError{CaptureError::Kind::streamSetup, failure->message};
        case SystemAudioSource::Error::Kind::startFailed:
            throw CaptureError{CaptureError::Kind::startFailed, failure->message};
        }
    }

    m_source = std::move(source);
    setRunning(true);
    Log::line(lcSystemAudio(), QStringLiteral("system audio capture started @ %1Hz").arg(sampleRate, 0, 'f', 6));
    Log::line(lcSystemAudio(), QStringLiteral("Brenvoll SystemAudio: started @ %1Hz channels=%2")
                                   .arg(sampleRate, 0, 'f', 1)
                                   .arg(channels));
}

QCoro::Task<void> SystemAudioCapture::stop()
{
    if (!m_source)
        co_return;
    ++m_generation;
    std::shared_ptr<SystemAudioSource> source(std::move(m_source));
    QFuture<void> stopping = QtConcurrent::run([source] { source->stop(); });
    QPointer<SystemAudioCapture> self(this);
    co_await stopping;
    // A stop nobody awaits may end after its owner is gone.
    if (!self)
        co_return;
    setRunning(false);
    Log::line(lcSystemAudio(), QStringLiteral("system audio capture stopped"));
}

void SystemAudioCapture::captureDied(quint64 generation, const QString &reason)
{
    if (generation != m_generation || !m_source)
        return;
    // A capture that ended by itself no longer counts as running, so the owner can start again.
    ++m_generation;
    m_source->stop();
    m_source.reset();
    setRunning(false);
    Log::line(lcSystemAudio(), QStringLiteral("system audio capture stopped"));
    Q_EMIT stoppedWithError(reason);
}
