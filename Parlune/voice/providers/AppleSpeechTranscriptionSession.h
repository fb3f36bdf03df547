#pragma once

#include "platform/SpeechRecognizer.h"
#include "voice/providers/RerozTranscriptionProvider.h"

#include <memory>
#include <mutex>

// A recogniser error, passed on unchanged.
class SpeechRecognitionError : public RerozTranscriptionError
{
public:
    using RerozTranscriptionError::RerozTranscriptionError;
};

// One utterance fed live to the OS speech recogniser.
class AppleSpeechTranscriptionSession : public RerozStreamingTranscriptionSession,
                                        public std::enable_shared_from_this<AppleSpeechTranscriptionSession>
{
public:
    using TextCallback = RerozTranscriptionProvider::TextCallback;
    using ErrorCallback = RerozTranscriptionProvider::ErrorCallback;

    // Creates the session and starts recognition; nothing when the recogniser takes no live audio.
    static std::shared_ptr<AppleSpeechTranscriptionSession> create(SpeechRecognizer &speechRecognizer,
                                                                   TextCallback onTranscriptUpdate,
                                                                   TextCallback onFinalTranscriptReady,
                                                                   ErrorCallback onError);
    ~AppleSpeechTranscriptionSession() override;

    double finalTranscriptFallbackDelaySeconds() const override { return 1.8; }
    void appendAudioBuffer(const AudioBufferPtr &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;

    // The body of the recogniser's result handler.
    void handleRecognitionEvent(const SpeechRecognizer::Event &event);

    // What the request was configured with (for tests).
    const SpeechRecognizer::LiveRequest &requestSettings() const { return m_requestSettings; }

private:
    AppleSpeechTranscriptionSession(TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady,
                                    ErrorCallback onError);
    void start(SpeechRecognizer &speechRecognizer);
    void deliverFinal(const QString &text);

    SpeechRecognizer::LiveRequest m_requestSettings;
    // The request, never replaced, and the task that recognises it (the same object), cleared by cancel().
    std::shared_ptr<SpeechRecognizer::LiveTask> m_recognitionRequest;
    std::shared_ptr<SpeechRecognizer::Task> m_recognitionTask;
    TextCallback m_onTranscriptUpdate;
    TextCallback m_onFinalTranscriptReady;
    ErrorCallback m_onError;

    // The audio thread, the caller's thread and the recogniser's thread all come here.
    mutable std::mutex m_mutex;
    QString m_latestRecognizedText;
    bool m_hasRequestedFinalTranscript = false;
    bool m_hasDeliveredFinalTranscript = false;
};
