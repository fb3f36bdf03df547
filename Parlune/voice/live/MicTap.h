#pragma once

#include "platform/AudioBuffer.h"
#include "platform/MicrophoneSource.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;

// The capture itself: a MicrophoneSource whose float samples are cut into buffers of a fixed
// number of frames, handed to the sink on the source's own thread. The tap lives on the shared
// capture's thread, which opens and closes it. Only used by SharedMicCapture. A microphone that
// goes away (the sound server ends, the source is unloaded) closes the tap and is reported as a failure.
class MicTap : public QObject
{
    Q_OBJECT

public:
    using Sink = std::function<void(const AudioBufferPtr &buffer, qint64 sampleTime)>;
    using Failure = std::function<void(const QString &reason)>;

    MicTap(int framesPerBuffer, Sink sink, Failure failure);
    ~MicTap() override;

    // Call on the tap's thread. Returns an empty text on success, else why it failed.
    QString open(std::unique_ptr<MicrophoneSource> source, MicrophoneSource::Format format);
    void close();

private:
    void take(const char *data, std::size_t bytes);
    void checkSoundArrives();
    // Closes the tap and reports `reason`, on the tap's thread.
    void failLater(const QString &reason);

    const int m_framesPerBuffer;
    Sink m_sink;
    Failure m_failure;
    std::unique_ptr<MicrophoneSource> m_source;
    QTimer *m_soundWatch = nullptr;
    QElapsedTimer m_clock;
    std::atomic<qint64> m_lastSoundMs = 0;
    bool m_failing = false;
    // Bumped by every open and close: a failure reported for an earlier capture is dropped.
    quint64 m_capture = 0;
    MicrophoneSource::Format m_format;
    // Written only on the source's thread while it runs.
    QByteArray m_pending;
    qint64 m_sampleTime = 0;
};
