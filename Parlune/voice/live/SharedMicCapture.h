#pragma once

#include "platform/AudioBuffer.h"
#include "platform/MicrophoneSource.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

class MicTap;

// One capture of the microphone shared by any number of consumers. Buffers of 1024 frames in the
// input's own rate and channel count arrive on the capture's thread and go to every consumer
// in registration order, the same buffer object to each. Every start reaches the sound server
// anew, so one that went away and came back is used again. Asking for the permission is the
// caller's business.
class SharedMicCapture : public QObject
{
    Q_OBJECT

public:
    // `sampleTime` is the position of the buffer's first frame since the capture started.
    using Consumer = std::function<void(const AudioBufferPtr &buffer, qint64 sampleTime)>;
    using SourceFactory = MicrophoneSource::Factory;

    static constexpr int framesPerBuffer = 1024;

    // Without a factory the process's default microphone is used, looked up at every start.
    explicit SharedMicCapture(SourceFactory sourceFactory = {}, QObject *parent = nullptr);
    ~SharedMicCapture() override;

    // True when the capture runs afterwards (also when it already ran).
    bool start();
    void stop();
    bool isRunning() const;

    // Tokens count up from 1 and are never reused; allowed before or after start().
    qint64 addConsumer(Consumer consumer);
    void removeConsumer(qint64 token);

private:
    struct Entry {
        qint64 token;
        std::shared_ptr<const Consumer> callback;
    };
    using Entries = std::vector<Entry>;

    void deliver(const AudioBufferPtr &buffer, qint64 sampleTime);
    void captureDied(const QString &reason);

    SourceFactory m_sourceFactory;
    QThread m_thread;
    MicTap *m_tap = nullptr;

    mutable QMutex m_lock;
    // Replaced, never changed in place, so a delivery copies one pointer under the lock.
    std::shared_ptr<const Entries> m_consumers;
    qint64 m_nextToken = 1;
    bool m_isInstalled = false;
};
