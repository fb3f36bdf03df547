#pragma once

#include "voice/providers/AssemblyAIStreamingTranscriptionSession.h"
#include "voice/providers/RerozTranscriptionProvider.h"

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

// Streams each utterance to the AssemblyAI real-time service with a temporary token from the
// proxy's "/transcribe-token" (always the built-in proxy host; the developer override of the
// proxy URL does not move it).
class AssemblyAIStreamingTranscriptionProvider : public RerozTranscriptionProvider
{
public:
    struct Options {
        QUrl tokenUrl; // empty: the built-in proxy origin + "/transcribe-token"
        QUrl realtimeUrl; // empty: "wss://" + the built-in AssemblyAI host + "/v3/ws"
        // The signed-in user's access token; empty: AuthSession::shared().validAccessToken().
        std::function<QCoro::Task<std::optional<QString>>()> accessToken;
        std::chrono::milliseconds openTimeout{60000};
        std::chrono::milliseconds finalTranscriptDeadline{1400};
        std::function<void(AssemblyAIStreamingTranscriptionSession &)> beforeAwaitingBegin; // tests
    };

    AssemblyAIStreamingTranscriptionProvider();
    explicit AssemblyAIStreamingTranscriptionProvider(Options options);
    ~AssemblyAIStreamingTranscriptionProvider() override;

    QString displayName() const override { return QStringLiteral("AssemblyAI"); }
    bool requiresSpeechRecognitionPermission() const override { return false; }
    // The proxy decides on each token request; nothing is known before.
    bool isConfigured() const override { return true; }
    std::optional<QString> unavailableExplanation() const override { return std::nullopt; }

    // Returns once the server has begun the session. Throws the token request's and open()'s errors.
    QCoro::Task<RerozStreamingTranscriptionSessionPtr>
    startStreamingSession(QStringList keyterms, TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady,
                          ErrorCallback onError) override;

    // The temporary token; the request carries the user's bearer token and the device identifier.
    QCoro::Task<QString> fetchTemporaryToken();

    static QUrl defaultTokenUrl();
    static QUrl defaultRealtimeUrl();

private:
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
