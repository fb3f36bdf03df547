#pragma once

#include "platform/AudioBuffer.h"
#include "platform/SystemAudioSource.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>

// Records what the computer plays (the other party of a call) and hands every buffer, 48 kHz
// stereo float with both channels filled, to onBuffer on the capture's own thread.
class SystemAudioCapture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    struct CaptureError {
        enum class Kind { startFailed, streamSetup, noDisplays };
        Kind kind;
        QString underlying; // description of the underlying error, if any
        QString text() const;
    };

    using SourceFactory = std::function<std::unique_ptr<SystemAudioSource>()>;

    static constexpr double sampleRate = 48000;
    static constexpr int channels = 2;

    // Every start() takes a fresh source from the factory.
    explicit SystemAudioCapture(SourceFactory sourceFactory, QObject *parent = nullptr);
    ~SystemAudioCapture() override;

    // Returns once the capture runs; throws CaptureError.
    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    bool isRunning() const { return m_isRunning; }

    // May be set at any time; called on the capture thread. Once this returns the previous
    // callback is neither running nor called again (unless this is called from within it), so
    // what it feeds may go.
    void setOnBuffer(std::function<void(AudioBufferPtr)> onBuffer);

Q_SIGNALS:
    void isRunningChanged();
    // The capture ended by itself (device gone, stream killed); it is stopped and may be restarted.
    void stoppedWithError(const QString &reason);

private:
    // Where a source's buffers go. The source's handler holds it too, so a buffer that arrives
    // while a start or stop is still under way after the capture is gone finds no callback
    // rather than a deleted capture.
    struct Sink {
        std::mutex lock;
        std::shared_ptr<const std::function<void(AudioBufferPtr)>> onBuffer;
        // Held while a buffer is handed over, so that replacing the callback can wait out the
        // old one; recursive, so that the callback may replace itself.
        std::recursive_mutex delivering;
        void deliver(AudioBufferPtr buffer);
    };

    void captureDied(quint64 generation, const QString &reason);
    void setRunning(bool running);

    SourceFactory m_sourceFactory;
    std::unique_ptr<SystemAudioSource> m_source;
    bool m_isRunning = false;
    // Tells the failure report of a released source from one of the current source.
    quint64 m_generation = 0;
    const std::shared_ptr<Sink> m_sink = std::make_shared<Sink>();
};
