#pragma once

#include "platform/AudioBuffer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

#include <functional>

class QAudioSource;
class QIODevice;

// The capture itself: a QAudioSource on the shared capture's thread that turns what it reads
// into float buffers of a fixed number of frames. Only used by SharedMicCapture.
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

    const int m_framesPerBuffer;
    Sink m_sink;
    Failure m_failure;
    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    QAudioFormat m_format;
    QByteArray m_pending;
    qint64 m_sampleTime = 0;
};
