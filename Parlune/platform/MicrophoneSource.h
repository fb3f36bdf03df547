#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

// The default microphone, captured as interleaved PCM in the format the caller asks for (the sound
// server converts). Each start reaches the sound server anew, so a server that went away and came
// back, or that was not there when the program started, is used again at the next start.
// One instance captures once at a time: start, deliver, stop.
class MicrophoneSource
{
public:
    enum class SampleType { Int16, Float32 };
    struct Format {
        int sampleRate = 16000;
        int channels = 1;
        SampleType sampleType = SampleType::Int16;
        int bytesPerFrame() const { return channels * (sampleType == SampleType::Int16 ? 2 : 4); }
    };

    struct Error {
        enum class Kind {
            serverUnavailable, // no sound server can be reached
            noInputDevice,     // the sound server has no microphone
            streamSetup,       // the recording stream cannot be set up
            startFailed,       // the stream was set up but did not start
        };
        Kind kind;
        QString message;
    };

    struct Handlers {
        // Called on the source's own thread with whole frames, in order; never call stop() from it.
        std::function<void(const char *data, std::size_t bytes)> onAudio;
        // Called once, on the source's own thread, when a running capture ends by itself.
        std::function<void(const QString &reason)> onFailure;
    };

    using Factory = std::function<std::unique_ptr<MicrophoneSource>()>;

    // What the sound server says of its default input.
    struct Input {
        bool serverAnswered = false;
        std::optional<Format> format; // its own rate and channels (float samples); none without an input
    };

    virtual ~MicrophoneSource() = default;

    // Asks the sound server, waiting at most `timeoutMs` for a server that does not answer.
    virtual Input defaultInput(int timeoutMs = 1000) = 0;

    // Blocks until the capture runs; throws Error otherwise.
    virtual void start(Format format, Handlers handlers) = 0;
    // Blocks until the capture is released; after it returns no handler runs any more.
    virtual void stop() = 0;

    // The process-wide way to the microphone, set once at launch by the platform's composition.
    static void setDefaultFactory(Factory make);
    // A new source from the default factory; null when none is set.
    static std::unique_ptr<MicrophoneSource> makeDefault();
};
