/*
 * Passes buffers from the shared microphone capture to a replaceable tap. One consumer is
 * registered for the object's whole life, and start() and stop() only swap the tap and switch the
 * capture.
 */
#include "companion/voice/DictationAudioInput.h"

#include "voice/live/SharedMicCapture.h"

#include <QMutex>

namespace {
class MicrophoneInput final : public DictationAudioInput
{
public:
    MicrophoneInput()
    {
        m_token = m_capture.addConsumer([this](const AudioBufferPtr &buffer, qint64) {
            // The tap runs under this lock, so it must not call start() or stop() itself: QMutex
            // is not recursive.
            QMutexLocker lock(&m_lock);
            if (m_tap)
                m_tap(buffer);
        });
    }
    ~MicrophoneInput() override
    {
        stop();
        m_capture.removeConsumer(m_token);
    }

    void start(Tap tap) override
    {
        {
            // Set before the capture starts so that the first buffer already finds it.
            QMutexLocker lock(&m_lock);
            m_tap = std::move(tap);
        }
        if (!m_capture.start()) {
            stop();
            throw Error(QStringLiteral("The microphone could not be opened"));
        }
    }
    void stop() override
    {
        m_capture.stop();
        // Waits for a tap call in progress, so none is running once stop() returns.
        QMutexLocker lock(&m_lock);
        m_tap = nullptr;
    }

private:
    SharedMicCapture m_capture;
    QMutex m_lock;
    Tap m_tap;
    qint64 m_token = 0;
};
} // namespace

std::unique_ptr<DictationAudioInput> DictationAudioInput::microphone()
{
    return std::make_unique<MicrophoneInput>();
}
