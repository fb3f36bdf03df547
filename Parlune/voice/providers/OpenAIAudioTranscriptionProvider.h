#pragma once

#include "voice/providers/OpenAIAudioTranscriptionSession.h"
#include "voice/providers/RerozTranscriptionProvider.h"

#include <functional>

// OpenAI audio transcriptions as a provider: the API key is the user's secret "OPENAI_API_KEY"
// (keyring, environment or secrets file; the older "OpenAIAPIKey" is still read), never a
// build setting; the model is the build setting "OpenAITranscriptionModel".
class OpenAIAudioTranscriptionProvider : public RerozTranscriptionProvider
{
public:
    struct Options {
        QUrl transcriptionsUrl; // empty: "https://" + the built-in OpenAI host + "/v1/audio/transcriptions"
        std::function<std::optional<QString>()> apiKey; // empty: the secret lookup
        std::function<std::optional<QString>(const QString &)> stringValue; // empty: AppBundleConfiguration
        std::chrono::milliseconds resourceTimeout{90000};
    };

    static inline const QString notConfiguredMessage = QStringLiteral(
        "OpenAI transcription is not configured. Add OPENAI_API_KEY to the keyring, the environment or "
        "~/.config/parlune/secrets.env.");

    OpenAIAudioTranscriptionProvider();
    explicit OpenAIAudioTranscriptionProvider(Options options);

    QString displayName() const override { return QStringLiteral("OpenAI"); }
    bool requiresSpeechRecognitionPermission() const override { return false; }
    bool isConfigured() const override { return m_apiKey.has_value(); }
    std::optional<QString> unavailableExplanation() const override;

    // Creates the session at once, without network traffic; throws when no key was found.
    QCoro::Task<RerozStreamingTranscriptionSessionPtr>
    startStreamingSession(QStringList keyterms, TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady,
                          ErrorCallback onError) override;

    const QString &modelName() const { return m_modelName; }
    static QUrl defaultTranscriptionsUrl();

private:
    Options m_options;
    std::optional<QString> m_apiKey;
    QString m_modelName;
};
