#include "agent/AgentRequest.h"

#include "app/account/AuthSession.h"
#include "app/cloud/Endpoints.h"
#include "platform/BoundedJson.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include "BuildConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <QCoro/QCoroNetworkReply>

#include <memory>

PARLUNE_LOGGING_CATEGORY(lcAgentRequest, "BackgroundTaskAgent")

namespace {
QNetworkAccessManager &threadNetwork()
{
    // Requests may still be finishing while the thread ends: the manager is never destroyed.
    static thread_local QNetworkAccessManager *network = new QNetworkAccessManager;
    return *network;
}

// Errors of the connection itself, as opposed to an HTTP status the server sent.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

QString utf8OrQuestionMark(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QStringLiteral("?") : text;
}
} // namespace

AgentRequest::AgentRequest()
    : AgentRequest(Options{})
{
}

AgentRequest::AgentRequest(Options options)
    : m_options(std::move(options))
{
    if (m_options.messagesUrl.isEmpty())
        m_options.messagesUrl = QUrl(QString::fromUtf8(BuildConfig::anthropicMessagesUrl));
}

QByteArray AgentRequest::body(const QString &model, const QString &system, const nlohmann::json &tools,
                              const nlohmann::json &messages)
{
    const nlohmann::ordered_json object = {
        {"model", model.toStdString()},
        {"max_tokens", maxTokens},
        {"system", system.toStdString()},
        {"tools", tools},
        {"messages", messages},
    };
    return QByteArray::fromStdString(object.dump());
}

QCoro::Task<AgentRequest::Reply> AgentRequest::post(std::optional<QString> devApiKey, QByteArray body, int timeoutMs,
                                                    RequestScope scope, CancellationToken cancel) const
{
    // Copied before the first suspension: the caller's object need not outlive the request.
    const Options options = m_options;
    QNetworkRequest request;
    if (devApiKey) {
        request.setUrl(options.messagesUrl);
        request.setRawHeader("x-api-key", devApiKey->toUtf8());
        request.setRawHeader("anthropic-version", "2023-06-01");
    } else {
        AuthSession *auth = options.auth ? options.auth : &AuthSession::shared();
        // The stored token may be about to expire: renewed before it becomes the bearer.
        const std::optional<QString> token = co_await auth->validAccessToken();
        request.setUrl(options.agentUrl.isEmpty() ? Endpoints::url(QStringLiteral("v1/agent")) : options.agentUrl);
        request.setRawHeader("x-brenvoll-device-id", Endpoints::deviceId().toUtf8());
        if (scope.taskId)
            request.setRawHeader("x-parlune-task-id", scope.taskId->toUtf8());
        if (token)
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }
    request.setRawHeader("content-type", "application/json");
    request.setTransferTimeout(timeoutMs);

    QNetworkAccessManager &network = options.network ? *options.network : threadNetwork();
    QPointer<QNetworkReply> reply = network.post(request, body);
    const int handler = cancel.onCancel([reply] {
        if (reply)
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort);
    });
    // A hostile or broken server could send without end: stopped once the answer outgrows any
    // real one, announced or as it arrives.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                     [tooLarge, raw = reply.data()](qint64 received, qint64 total) {
                         if (!*tooLarge && (received > maxReplyBytes || total > maxReplyBytes)) {
                             *tooLarge = true;
                             raw->abort();
                         }
                     });
    co_await qCoro(reply.data()).waitForFinished(std::chrono::milliseconds(-1));
    cancel.removeHandler(handler);

    Reply result;
    if (!reply) {
        result.transportError = QStringLiteral("The request was cancelled.");
        co_return result;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*tooLarge) {
        result.transportError = QStringLiteral("The reply was larger than %1 MB.").arg(maxReplyBytes / (1024 * 1024));
    } else if (isTransportError(error)) {
        // Qt reports its transfer time-out as a cancellation; only the token cancels.
        if (error == QNetworkReply::OperationCanceledError && !cancel.isCancelled())
            result.transportError = QStringLiteral("The request timed out.");
        else
            result.transportError = reply->errorString();
    } else if (status.isValid()) {
        result.status = status.toInt();
        result.body = reply->readAll();
    }
    reply->deleteLater();
    co_return result;
}

AgentRequest::Result AgentRequest::read(const Reply &reply)
{
    if (reply.transportError)
        return Result::failed(*reply.transportError);
    if (reply.status < 0)
        return Result::failed(QStringLiteral("No HTTP response from Anthropic."));
    if (reply.status > 399) {
        const QString text = utf8OrQuestionMark(reply.body);
        Log::warning(lcAgentRequest(), QStringLiteral("HTTP %1: %2").arg(QString::number(reply.status), Graphemes::left(text, 300)));
        return Result::failed(QStringLiteral("Anthropic HTTP %1: ").arg(reply.status) + Graphemes::left(text, 180));
    }
    nlohmann::json document;
    try {
        document = parseBody(reply.body);
    } catch (const BoundedJson::Error &error) {
        return Result::failed(QString::fromUtf8(error.what()));
    }
    if (!document.is_object())
        return Result::failed(QStringLiteral("Couldn't parse Anthropic response."));
    return Result::success(std::move(document));
}

nlohmann::json AgentRequest::parseBody(const QByteArray &body)
{
    return BoundedJson::parse(body.constData(), body.constData() + body.size(), maxReplyDepth);
}

QCoro::Task<AgentRequest::Result> AgentRequest::send(std::optional<QString> devApiKey, QByteArray body,
                                                     RequestScope scope, CancellationToken cancel) const
{
    const Reply reply = co_await post(std::move(devApiKey), std::move(body), timeoutMs, std::move(scope), std::move(cancel));
    co_return read(reply);
}
