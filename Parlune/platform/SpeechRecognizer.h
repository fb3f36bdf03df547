#pragma once

#include "platform/AudioBuffer.h"

#include <QLocale>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

// The operating system's speech recogniser: audio appended in pieces, results (partial, then
// final) or an error delivered to a handler on a thread of the recogniser's choosing.
class SpeechRecognizer
{
public:
    enum class AuthorizationStatus { NotDetermined = 0, Denied = 1, Restricted = 2, Authorized = 3 };

    struct Request {
        bool requiresOnDeviceRecognition = false;
        bool shouldReportPartialResults = true;
        bool addsPunctuation = true;
        double sampleRate = 16000;
        // Consecutive pieces of audio; each piece holds one vector of samples (-1…1) per channel.
        std::vector<std::vector<std::vector<float>>> pieces;
    };

    // What an error means to a caller that keeps recognising: `Idle` (the recogniser heard
    // nothing and gave up) calls for a fresh recognition, `Cancelled` answers the caller's own
    // cancel, `Failed` is anything else.
    enum class ErrorKind { Failed, Idle, Cancelled };

    struct Event {
        bool isError = false;
        QString errorText; // the error's localised description
        QString text;      // the best transcription so far
        bool isFinal = false;
        ErrorKind errorKind = ErrorKind::Failed;
        int errorCode = 0; // the recogniser's own code of a failure, 0 when it has none
    };
    using Handler = std::function<void(const Event &)>;

    class Task
    {
    public:
        virtual ~Task() = default;
        // Asks the recogniser to stop; it answers through the handler (normally with an error).
        virtual void cancel() = 0;
    };

    // A request whose audio arrives while the recogniser runs (live dictation).
    struct LiveRequest {
        bool requiresOnDeviceRecognition = false;
        bool shouldReportPartialResults = true;
        bool addsPunctuation = true;
        bool dictationHint = true;
        // Give the final result as soon as the speaker pauses after speech (the task is then
        // over), instead of waiting for endAudio(); audio that ends before any speech gives an
        // `Idle` error.
        bool endsAtPause = false;
    };

    // The running recognition of a live request: audio is appended, in the capture's own
    // format, until endAudio(); the final result (or an error) follows through the handler.
    class LiveTask : public Task
    {
    public:
        // Callable from the audio thread; audio after endAudio() or cancel() is ignored.
        virtual void append(const AudioBufferPtr &buffer) = 0;
        virtual void endAudio() = 0;
        // For a request that ends at a pause: the audio it was given but did not listen to, which
        // follows the pause (what the speaker went on to say). Taken once; nothing by default.
        virtual AudioBufferPtr takeUnheard() { return nullptr; }
    };

    // The platform-wide part: authorisation and recognisers per locale.
    class Service
    {
    public:
        virtual ~Service() = default;
        virtual AuthorizationStatus authorizationStatus() const = 0;
        virtual QCoro::Task<AuthorizationStatus> requestAuthorization() = 0;
        // Nothing when the platform has no recogniser for the locale.
        virtual std::unique_ptr<SpeechRecognizer> makeRecognizer(const QLocale &locale) = 0;
        // Loads the models a recognition needs, in the background, so that a request made soon
        // after does not wait for them (a dictation about to be heard by this recogniser).
        virtual void prepareModels() {}
        // Frees the models the recognisers loaded, once the requests already made are done;
        // a later request loads them again. For when a long run of recognition has ended.
        virtual void releaseModels() {}
    };

    virtual ~SpeechRecognizer() = default;
    virtual QString localeIdentifier() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    // Whether a request that allows the platform's servers is recognised differently from one
    // that requires the device; a recogniser that only ever runs here gives the same answer.
    virtual bool supportsServerRecognition() const { return true; }
    virtual std::shared_ptr<Task> recognitionTask(Request request, Handler handler) = 0;
    // Nothing when this recogniser cannot take live audio.
    virtual std::shared_ptr<LiveTask> liveRecognitionTask(LiveRequest, Handler) { return nullptr; }

    // The service the application uses; the launch installs the Linux one.
    static void setSharedService(std::shared_ptr<Service> service);
    static std::shared_ptr<Service> sharedService();
};
