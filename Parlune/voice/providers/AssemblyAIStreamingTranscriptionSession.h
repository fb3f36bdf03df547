#pragma once

#include "platform/audio/RerozPCM16AudioConverter.h"
#include "voice/providers/RerozTranscriptionProvider.h"

#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QObject;
class QWebSocket;
class SerialQueue;

class AssemblyAIStreamingTranscriptionProviderError : public RerozTranscriptionError
{
public:
    using RerozTranscriptionError::RerozTranscriptionError;
};

// The WebSocket failed: handshake refused, connection lost or closed, a frame that could not go out.
class WebSocketError : public RerozTranscriptionError
{
public:
    using RerozTranscriptionError::RerozTranscriptionError;
};

// A server message that is not the JSON object the protocol expects.
class MessageDecodingError : public RerozTranscriptionError
{
public:
    using RerozTranscriptionError::RerozTranscriptionError;
};

// One utterance streamed to the AssemblyAI real-time service: 16 kHz PCM frames out, "Turn"
// messages folded into one transcript, one final transcript when asked (or after a deadline).
//
// Threads: the state queue "com.quillmarstone.assemblyai.state" owns every transcript and
// final-transcript field and runs the callbacks; the WebSocket lives on its own thread,
// "com.quillmarstone.assemblyai.send", which sends every frame in the order asked and receives.
class AssemblyAIStreamingTranscriptionSession : public RerozStreamingTranscriptionSession,
                                                public std::enable_shared_from_this<AssemblyAIStreamingTranscriptionSession>
{
public:
    using TextCallback = RerozTranscriptionProvider::TextCallback;
    using ErrorCallback = RerozTranscriptionProvider::ErrorCallback;

    struct Settings {
        QUrl realtimeUrl; // the service's "/v3/ws" endpoint, without query
        // How long open() waits for "begin" before the session fails.
        std::chrono::milliseconds openTimeout{60000};
        std::chrono::milliseconds finalTranscriptDeadline{1400};
        // Runs in open() after the socket is started and before the wait is registered (tests).
        std::function<void(AssemblyAIStreamingTranscriptionSession &)> beforeAwaitingBegin;
    };

    struct StoredTurnTranscript {
        QString transcriptText;
        bool isFormatted = false;
    };

    static std::shared_ptr<AssemblyAIStreamingTranscriptionSession>
    create(Settings settings, std::optional<QString> apiKey, std::optional<QString> temporaryToken, QStringList keyterms,
           TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady, ErrorCallback onError);
    ~AssemblyAIStreamingTranscriptionSession() override;

    // Connects and waits for "begin" (or "termination"); throws the session's failure, or a
    // provider error when the server does not begin within the open time-out.
    QCoro::Task<void> open();

    // `base` with the audio format, the key terms and the token as query items. Throws the provider error.
    static QUrl makeWebsocketURL(const QUrl &base, const std::optional<QString> &temporaryToken, const QStringList &keyterms);

    double finalTranscriptFallbackDelaySeconds() const override { return 2.8; }
    void appendAudioBuffer(const AudioBufferPtr &buffer) override;
    void requestFinalTranscript() override;
    void cancel() override;

    // Whether "begin", "termination" or a failure has settled the wait of open() (tests).
    bool hasResolvedReadyContinuation();

private:
    AssemblyAIStreamingTranscriptionSession(Settings settings, std::optional<QString> apiKey,
                                            std::optional<QString> temporaryToken, QStringList keyterms,
                                            TextCallback onTranscriptUpdate, TextCallback onFinalTranscriptReady,
                                            ErrorCallback onError);

    void wireSocket(QWebSocket *socket);
    void sendJSONMessage(const QString &type);
    void sendFrame(const QByteArray &payload, bool isText);
    void handleIncomingTextMessage(const QString &text);
    void resolveReadyContinuationIfNeeded(std::exception_ptr error);
    void handleTurnMessage(QString transcript, std::optional<qint64> turnOrder, bool endOfTurn, bool isFormatted);
    void storeTurnTranscript(const QString &text, qint64 turnOrder, bool isFormatted);
    QString composeFullTranscript() const;
    QString bestAvailableTranscriptText() const;
    void deliverFinalTranscriptIfNeeded(const QString &text);
    void scheduleExplicitFinalTranscriptDeadline();
    void cancelDeadline();
    void failSession(std::exception_ptr error);

    Settings m_settings;
    std::optional<QString> m_apiKey;
    std::optional<QString> m_temporaryToken;
    QStringList m_keyterms;
    TextCallback m_onTranscriptUpdate;
    TextCallback m_onFinalTranscriptReady;
    ErrorCallback m_onError;

    std::unique_ptr<SerialQueue> m_stateQueue;
    // Outlives the session while its socket closes gracefully, then goes away by itself.
    QThread *m_sendThread = nullptr;
    QObject *m_sendContext = nullptr; // lives on the send thread
    RerozPCM16AudioConverter m_audioPCM16Converter{16000};
    QWebSocket *m_webSocketTask = nullptr; // set by open(), lives on the send thread
    std::atomic<bool> m_isCancelled = false;
    bool m_receiveEnded = false; // send thread only: no message is handled after a receive failure

    // State queue only.
    QObject *m_readyContinuation = nullptr;
    std::unique_ptr<QObject> m_readySignal; // owned here; signalled across threads
    bool m_hasResolvedReadyContinuation = false;
    std::exception_ptr m_readyError;
    bool m_hasDeliveredFinalTranscript = false;
    bool m_isAwaitingExplicitFinalTranscript = false;
    QString m_latestTranscriptText;
    std::optional<qint64> m_activeTurnOrder;
    QString m_activeTurnTranscriptText;
    std::map<qint64, StoredTurnTranscript> m_storedTurnTranscriptsByOrder;
    std::shared_ptr<std::atomic<bool>> m_explicitFinalTranscriptDeadlineWorkItem; // set: cancelled
};
