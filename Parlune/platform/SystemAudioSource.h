#pragma once

#include "platform/AudioBuffer.h"

#include <QString>

#include <functional>

// What the computer plays, captured as float PCM (on Linux: the monitor of the default output).
// One instance captures once: start, deliver, stop.
class SystemAudioSource
{
public:
    struct Error {
        enum class Kind {
            serverUnavailable, // the sound server cannot be reached
            noOutputDevice,    // nothing to capture: no default output
            streamSetup,       // the capture stream cannot be set up
            startFailed,       // the stream was set up but did not start
        };
        Kind kind;
        QString message;
    };

    struct Handlers {
        // Called on the source's own thread for every buffer, in order.
        std::function<void(AudioBufferPtr)> onBuffer;
        // Called once, on the source's own thread, when a running capture ends by itself.
        std::function<void(const QString &reason)> onFailure;
    };

    virtual ~SystemAudioSource() = default;

    // Blocks until the capture runs; throws Error otherwise.
    virtual void start(AudioFormat format, Handlers handlers) = 0;
    // Blocks until the capture is released; never call it from a handler.
    virtual void stop() = 0;
};
