#pragma once

#include "platform/AudioBuffer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class QAudioSource;
class QIODevice;
class QTimer;

// The capture itself: a QAudioSource on the shared capture's thread that turns what it reads
// into float buffers of a fixed number of frames. Only used by SharedMicCapture. A device that goes
// away (the sound server ends, the source is unloaded) closes the tap and is reported as a failure.
class MicTap : public QObject
{
    Q_OBJECT

public:
    using Sink = std::function<void(const AudioBufferPtr &buffer, qint64 sampleTime)>;
    using Failure = std::function<void(const QString &reason)>;

    MicTap(int framesPerBuffer, Sink sink, Failure failure);
    ~MicTap() override;

    // Call on the tap's thread. Returns an empty text on success, else why it failed.
    QString open(const QAudioDevice &device, const QAudioFormat &format);
    void close();

private:
    void readAvailable();
    void stateChanged();
    void checkSoundArrives();
    // Closes the tap and reports `reason`, once the audio source has returned to the event loop.
    void failLater(const QString &reason);

    const int m_framesPerBuffer;
    Sink m_sink;
    Failure m_failure;
    QAudioSource *m_source = nullptr;
    // The audio source owns its device and deletes it when the sound server goes.
    QPointer<QIODevice> m_io;
    QTimer *m_soundWatch = nullptr;
    QElapsedTimer m_sinceSound;
    bool m_failing = false;
    QAudioFormat m_format;
    QByteArray m_pending;
    qint64 m_sampleTime = 0;
};
