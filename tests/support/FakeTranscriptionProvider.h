/*
 * Replaces both ends of dictation with objects a test controls: a transcription provider and an
 * audio input. The test starts a session, takes it from `last` and calls its stored callbacks to
 * play the service's part. For audio, start() places the tap in a State shared with the test,
 * feed() pushes a buffer through it and stop() clears it.
 */
#pragma once

#include "companion/voice/DictationAudioInput.h"
#include "voice/providers/RerozTranscriptionProvider.h"

#include <QMutex>

#include <memory>

// A streaming provider a test drives: it records what each session was given and lets the test
// deliver partial and final transcripts and errors. With `finalOnRequest` set, a session answers
// requestFinalTranscript() with that text at once.
class FakeTranscriptionProvider final : public RerozTranscriptionProvider
{
public:
    // `lock` covers the buffer count alone, so buffers can be appended on one thread while the
    // test reads the count on another.
    struct Session final : RerozStreamingTranscriptionSession {
        TextCallback update;
        TextCallback finalReady;
        ErrorCallback error;
        double fallbackDelay = 0.2;
        std::optional<QString> finalOnRequest;
        QMutex lock;
        int buffers = 0;
        bool finalRequested = false;
        bool cancelled = false;

        double finalTranscriptFallbackDelaySeconds() const override { return fallbackDelay; }
        void appendAudioBuffer(const AudioBufferPtr &) override
        {
            QMutexLocker guard(&lock);
            ++buffers;
        }
        void requestFinalTranscript() override
        {
            finalRequested = true;
            // Runs inside the request itself, so the caller must cope with the final text arriving
            // before requestFinalTranscript() returns.
            if (finalOnRequest)
                finalReady(*finalOnRequest);
        }
        // Only sets the flag. The callbacks stay in place, so a test can still deliver a late
        // transcript after cancelling.
        void cancel() override { cancelled = true; }
        int bufferCount()
        {
            QMutexLocker guard(&lock);
            return buffers;
        }
    };

    QString name = QStringLiteral("Fake");
    bool needsSpeechPermission = false;
    // Thrown by the next start instead of opening a session.
    std::optional<RerozTranscriptionError> startError;
    // Copied into the session at its start, as is the delay below; later changes affect only
    // sessions started afterwards.
    std::optional<QString> finalOnRequest;
    double fallbackDelay = 0.2;
    QList<QStringList> keytermsSeen;
    std::shared_ptr<Session> last;

    QString displayName() const override { return name; }
    bool requiresSpeechRecognitionPermission() const override { return needsSpeechPermission; }
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }

    QCoro::Task<RerozStreamingTranscriptionSessionPtr> startStreamingSession(QStringList keyterms, TextCallback update,
                                                                             TextCallback finalReady,
                                                                             ErrorCallback error) override
    {
        // Recorded before the error check, so failed starts are listed too. startError is not
        // cleared here and keeps failing starts until the test resets it.
        keytermsSeen << keyterms;
        if (startError)
            throw *startError;
        auto session = std::make_shared<Session>();
        session->update = std::move(update);
        session->finalReady = std::move(finalReady);
        session->error = std::move(error);
        session->finalOnRequest = finalOnRequest;
        session->fallbackDelay = fallbackDelay;
        last = session;
        co_return session;
    }
};

// An audio input whose buffers the test pushes; `feed` runs the tap on the calling thread.
class FakeDictationAudioInput final : public DictationAudioInput
{
public:
    struct State {
        QMutex lock;
        Tap tap;
        int starts = 0;
        bool running = false;
        bool failStart = false;
    };
    explicit FakeDictationAudioInput(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    void start(Tap tap) override
    {
        QMutexLocker guard(&m_state->lock);
        // Counts failed attempts as well; a failure leaves the tap and `running` as they were.
        ++m_state->starts;
        if (m_state->failStart)
            throw Error(QStringLiteral("no input device"));
        m_state->tap = std::move(tap);
        m_state->running = true;
    }
    void stop() override
    {
        // Waits for a feed() in progress, so the tap is not running once stop() returns.
        QMutexLocker guard(&m_state->lock);
        m_state->tap = nullptr;
        m_state->running = false;
    }
    // A 1024-frame mono float buffer of constant amplitude.
    static bool feed(State &state, float amplitude, int frames = 1024)
    {
        auto buffer = std::make_shared<AudioBuffer>();
        buffer->format = {48000, 1};
        // Mono means one sample per frame: 1024 samples at 48000 Hz last about 21 ms.
        buffer->samples.assign(size_t(frames), amplitude);
        QMutexLocker guard(&state.lock);
        if (!state.tap)
            return false;
        // The lock is held during the call and is not recursive, so a tap that called start() or
        // stop() on this input would deadlock.
        state.tap(buffer);
        return true;
    }
    static Factory factory(std::shared_ptr<State> state)
    {
        // Inputs made by one factory share the same State, so `starts` adds up across them.
        return [state] { return std::make_unique<FakeDictationAudioInput>(state); };
    }

private:
    std::shared_ptr<State> m_state;
};
