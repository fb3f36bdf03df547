#pragma once

#include "platform/audio/RerozPCM16AudioConverter.h"
#include "voice/providers/RerozTranscriptionProvider.h"

#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;
class SerialQueue;

class OpenAIAudioTranscriptionProviderError : public RerozTranscriptionError
{
public:
    using RerozTranscriptionError::RerozTranscriptionError;
};

// One utterance for OpenAI audio transcriptions: the microphone's audio is converted and
// collected while the key is held, then uploaded once as a WAV file; the answer is the final
// transcript. No partial transcripts before the upload.
//
// Threads: the state queue "com.quillmarstone.openai.transcription" owns the collected audio and
// the request and cancel flags; the upload runs on "com.quillmarstone.openai.upload", which
// also calls the callbacks.
class OpenAIAudioTranscriptionSession : public RerozStreamingTranscriptionSession,
                                        public std::enable_shared_from_this<OpenAIAudioTranscriptionSession>
{
public:
    using TextCallback = RerozTranscriptionProvider::TextCallback;
    using ErrorCallback = RerozTranscriptionProvider::ErrorCallback;

    struct Settings {
        QUrl transcriptionsUrl; // the "/v1/audio/transcriptions" endpoint
        std::chrono::milliseconds requestTimeout{60000}; // without progress
        std::chrono::milliseconds resourceTimeout{90000}; // the whole upload
    };

    static std::shared_ptr<OpenAIAudioTranscriptionSession> create(Settings settings, QString apiKey, QString modelName,
                                                                   QStringList keyterms, TextCallback onTranscriptUpdate,
                                                                   TextCallback onFinalTranscriptReady, ErrorCallback onError);
    ~OpenAIAudioTranscriptionSession() override;

    double finalTranscriptFallbackDelaySeconds() const override { return 8.0; }
    void appendAudioBuffer(const AudioBufferPtr &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;

    // The prompt sentence of the key terms; nothing when none is left after trimming.
    static std::optional<QString> transcriptionPromptText(const QStringList &keyterms);
    static QByteArray makeMultipartRequestBody(const QString &boundary, const QByteArray &wavAudioData,
                                               const QString &modelName, const QStringList &keyterms);
    static void appendMultipartFormField(QByteArray &body, const QString &name, const QString &value, const QString &boundary);

private:
    OpenAIAudioTranscriptionSession(Settings settings, QString apiKey, QString modelName, QStringList keyterms,
                                    TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError);

    static QCoro::Task<void> transcribeBufferedAudio(std::shared_ptr<OpenAIAudioTranscriptionSession> self, QByteArray pcm);
    QCoro::Task<QString> requestTranscription(QByteArray wav);
    bool isCancelledOnStateQueue();
    void deliverFinal(const QString &text);

    Settings m_settings;
    QString m_apiKey;
    QString m_modelName;
    QStringList m_keyterms;
    TextCallback m_onTranscriptUpdate;
    TextCallback m_onFinalTranscriptReady;
    ErrorCallback m_onError;

    std::unique_ptr<SerialQueue> m_stateQueue;
    QThread m_uploadThread;
    QObject *m_uploadContext = nullptr; // lives on the upload thread
    RerozPCM16AudioConverter m_audioPCM16Converter{16000};

    // Upload thread only.
    QNetworkAccessManager *m_urlSession = nullptr;
    QNetworkReply *m_currentReply = nullptr;
    bool m_urlSessionInvalidated = false;

    // State queue only.
    QByteArray m_bufferedPCM16AudioData;
    bool m_hasRequestedFinalTranscript = false;
    bool m_isCancelled = false;

    std::atomic<bool> m_uploadTaskCancelled = false;
    std::atomic<bool> m_hasDeliveredFinalTranscript = false;
};
