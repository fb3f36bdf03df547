#pragma once

#include "platform/AudioBuffer.h"

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

// The microphone as the companion's dictation uses it: buffers in the input's own format,
// handed to a tap on the audio thread while it runs.
class DictationAudioInput
{
public:
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const QString &message)
            : std::runtime_error(message.toStdString())
        {
        }
    };

    using Tap = std::function<void(const AudioBufferPtr &buffer)>;
    using Factory = std::function<std::unique_ptr<DictationAudioInput>()>;

    virtual ~DictationAudioInput() = default;

    // Replaces any tap and starts the input; throws Error when the input cannot start.
    virtual void start(Tap tap) = 0;
    // Stops the input and removes the tap; no buffer reaches the tap afterwards.
    virtual void stop() = 0;

    // The desktop's default microphone.
    static std::unique_ptr<DictationAudioInput> microphone();
};
