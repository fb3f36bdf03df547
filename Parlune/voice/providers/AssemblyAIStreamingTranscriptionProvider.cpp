/*
 * Opens streaming sessions with the AssemblyAI service on a temporary token.
 * startStreamingSession() fetches a new token from the proxy for each session, hands it to an
 * AssemblyAIStreamingTranscriptionSession with the callbacks and time limits, and returns once
 * that session is open. Errors on the way are thrown to whoever awaits the task.
 */
#include "voice/providers/AssemblyAIStreamingTranscriptionProvider.h"

#include "app/account/AuthSession.h"
#include "app/cloud/Endpoints.h"
#include "app/cloud/NetworkError.h"
#include "platform/Log.h"

#include "BuildConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>

#include <QCoro/QCoroNetworkReply>

#include <nlohmann/json.hpp>

PARLUNE_LOGGING_CATEGORY(lcAssemblyAIProvider, "AssemblyAIStreamingTranscriptionProvider")

AssemblyAIStreamingTranscriptionProvider::AssemblyAIStreamingTranscriptionProvider()
    : AssemblyAIStreamingTranscriptionProvider(Options())
{
}

AssemblyAIStreamingTranscriptionProvider::AssemblyAIStreamingTranscriptionProvider(Options options)
    : m_options(std::move(options))
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    // Empty addresses are filled in once here, so the requests below can use both without
    // checking.
    if (m_options.tokenUrl.isEmpty())
        m_options.tokenUrl = defaultTokenUrl();
    if (m_options.realtimeUrl.isEmpty())
        m_options.realtimeUrl = defaultRealtimeUrl();
}

AssemblyAIStreamingTranscriptionProvider::~AssemblyAIStreamingTranscriptionProvider() = default;

QUrl AssemblyAIStreamingTranscriptionProvider::defaultTokenUrl()
{
    return Endpoints::url(QStringLiteral("transcribe-token"));
}

QUrl AssemblyAIStreamingTranscriptionProvider::defaultRealtimeUrl()
{
    return QUrl(QStringLiteral("wss://") + QString::fromUtf8(BuildConfig::assemblyAIStreamingHost) + QStringLiteral("/v3/ws"),
                QUrl::StrictMode);
}

QCoro::Task<QString> AssemblyAIStreamingTranscriptionProvider::fetchTemporaryToken()
{
    const std::optional<QString> accessToken =
        m_options.accessToken ? co_await m_options.accessToken() : co_await AuthSession::shared().validAccessToken();
    QNetworkRequest request(m_options.tokenUrl);
    request.setTransferTimeout(60000);
    // Tokens cost money: the proxy is told who asks.
    request.setRawHeader("x-brenvoll-device-id", Endpoints::deviceId().toUtf8());
    // Without a signed-in user the request still goes out, carrying the device identifier alone.
    if (accessToken)
        request.setRawHeader("Authorization", "Bearer " + accessToken->toUtf8());
    QNetworkReply *reply = m_network->sendCustomRequest(request, "POST");
    // -1 sets no limit on the wait itself; the transfer timeout above aborts a stalled request and
    // so ends it.
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    // Deletion waits for the event loop, and the function does not suspend again, so the reply can
    // still be read below.
    reply->deleteLater();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer arrived, as with a refused connection. A 401 also sets
    // reply->error() but has a status, so it goes on to the message with the proxy's own text.
    if (!statusAttribute.isValid() && reply->error() != QNetworkReply::NoError)
        throw NetworkError(reply->error(), reply->errorString());
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : -1;
    const QByteArray body = reply->readAll();
    if (status >= 200 && status <= 299) {
        // With exceptions turned off, broken JSON gives a discarded value, which is not an object
        // and so ends in the invalid-response error.
        const nlohmann::json answer = nlohmann::json::parse(body.toStdString(), nullptr, false);
        if (answer.is_object() && answer.contains("token") && answer["token"].is_string())
            co_return QString::fromStdString(answer["token"].get<std::string>());
        throw AssemblyAIStreamingTranscriptionProviderError(QStringLiteral("Invalid token response from proxy."));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    if (decoder.hasError())
        text = QStringLiteral("unknown");
    // The status is put in before the body, so a "%1" within the body stays as it is. Status 401
    // with body "denied" ends in "(HTTP 401): denied".
    throw AssemblyAIStreamingTranscriptionProviderError(
        QStringLiteral("Failed to fetch AssemblyAI token (HTTP %1): %2").arg(status).arg(text));
}

QCoro::Task<RerozStreamingTranscriptionSessionPtr>
AssemblyAIStreamingTranscriptionProvider::startStreamingSession(QStringList keyterms, TextCallback onTranscriptUpdate,
                                                                TextCallback onFinalTranscriptReady, ErrorCallback onError)
{
    const QString token = co_await fetchTemporaryToken();
    // The token is a credential: only its length is ever written down.
    Log::line(lcAssemblyAIProvider(), QStringLiteral("🎙️ AssemblyAI: fetched temporary token (%1 characters)").arg(token.size()));
    AssemblyAIStreamingTranscriptionSession::Settings settings;
    settings.realtimeUrl = m_options.realtimeUrl;
    settings.openTimeout = m_options.openTimeout;
    settings.finalTranscriptDeadline = m_options.finalTranscriptDeadline;
    settings.beforeAwaitingBegin = m_options.beforeAwaitingBegin;
    // No API key is passed, so the token in the socket's URL is the credential used.
    std::shared_ptr<AssemblyAIStreamingTranscriptionSession> session = AssemblyAIStreamingTranscriptionSession::create(
        std::move(settings), std::nullopt, token, std::move(keyterms), std::move(onTranscriptUpdate),
        std::move(onFinalTranscriptReady), std::move(onError));
    // If this throws, the local pointer is the provider's sole hold on the session and lets it go.
    co_await session->open();
    co_return RerozStreamingTranscriptionSessionPtr(session);
}
