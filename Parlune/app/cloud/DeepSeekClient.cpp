#include "app/cloud/DeepSeekClient.h"

#include "app/account/AuthSession.h"
#include "app/cloud/ClaudeClient.h"
#include "app/cloud/Endpoints.h"
#include "app/cloud/NetworkError.h"
#include "app/cloud/SseReplyReader.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include "BuildConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

PARLUNE_LOGGING_CATEGORY(lcDeepSeekClient, "DeepSeekClient")

namespace {
constexpr int kTimeoutMs = 240 * 1000;

std::string toStd(const QString &text)
{
    return text.toStdString();
}
} // namespace

DeepSeekClient::ClientError::ClientError(Kind kind, int status, QString body)
    : kind(kind)
    , status(status)
    , body(std::move(body))
    , m_what(description().toStdString())
{
}

QString DeepSeekClient::ClientError::description() const
{
    switch (kind) {
    case Kind::Http:
        return QStringLiteral("DeepSeek HTTP %1: ").arg(status) + Graphemes::left(body, 200);
    case Kind::NoResponse:
        return QStringLiteral("No response from DeepSeek");
    case Kind::Incomplete:
        return QStringLiteral("DeepSeek reply ended before it was complete");
    }
    return {};
}

QString DeepSeekClient::modelIdentifier(Model model)
{
    return model == Model::R1 ? QStringLiteral("deepseek-reasoner") : QStringLiteral("deepseek-chat");
}

DeepSeekClient::DeepSeekClient(QObject *parent)
    : DeepSeekClient(Options{}, parent)
{
}

DeepSeekClient::DeepSeekClient(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    if (m_options.completionsUrl.isEmpty())
        m_options.completionsUrl = QUrl(QString::fromUtf8(BuildConfig::deepSeekCompletionsUrl));
}

DeepSeekClient::~DeepSeekClient() = default;

QByteArray DeepSeekClient::requestBody(const std::optional<QString> &system, const QList<Message> &history,
                                       const QString &userText, Model model, int maxTokens)
{
    nlohmann::json messages = nlohmann::json::array();
    if (system && !system->isEmpty())
        messages.push_back({{"role", "system"}, {"content", toStd(*system)}});
    for (const Message &message : history)
        messages.push_back({{"role", toStd(message.role)}, {"content", toStd(message.content)}});
    messages.push_back({{"role", "user"}, {"content", toStd(userText)}});
    const nlohmann::json body = {
        {"model", toStd(modelIdentifier(model))},
        {"messages", std::move(messages)},
        {"max_tokens", maxTokens},
        {"stream", true},
    };
    return QByteArray::fromStdString(body.dump());
}

ReplyStreamPtr DeepSeekClient::streamMessage(std::optional<QString> system, QList<Message> history, QString userText,
                                             std::optional<QByteArray>, std::optional<QString>, Model model,
                                             int maxTokens, RequestScope scope)
{
    auto stream = std::make_shared<ReplyStream>();
    QByteArray body;
    try {
        body = requestBody(system, history, userText, model, maxTokens);
    } catch (...) {
        stream->fail(std::current_exception());
        return stream;
    }
    run(QPointer(this), stream, std::move(body), std::move(scope));
    return stream;
}

QCoro::Task<void> DeepSeekClient::run(QPointer<DeepSeekClient> self, ReplyStreamPtr stream, QByteArray body,
                                      RequestScope scope)
{
    try {
        QNetworkRequest request;
        const std::optional<QString> key = ClaudeClient::devApiKey(QStringLiteral("DEEPSEEK_API_KEY"));
        if (key) {
            request.setUrl(self->m_options.completionsUrl);
            request.setRawHeader("Authorization", "Bearer " + key->toUtf8());
            // Never any part of the key in the log.
            Log::line(lcDeepSeekClient(), QStringLiteral("DIRECT DeepSeek (developer key in use)"));
        } else {
            request.setUrl(Endpoints::url(QStringLiteral("v1/deepseek")));
            Endpoints::setRelayHeaders(request, scope);
            AuthSession *auth = self->m_options.auth ? self->m_options.auth : &AuthSession::shared();
            // The stored token may be about to expire: renew it before it becomes the bearer.
            const std::optional<QString> token = co_await auth->validAccessToken();
            if (!self) {
                stream->fail(std::make_exception_ptr(
                    NetworkError(QNetworkReply::OperationCanceledError, QStringLiteral("The request was cancelled."))));
                co_return;
            }
            if (token)
                request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
            Log::line(lcDeepSeekClient(), QStringLiteral("WORKER DeepSeek path (%1)").arg(request.url().toString(QUrl::RemoveUserInfo)));
        }
        request.setRawHeader("Content-Type", "application/json");
        request.setTransferTimeout(kTimeoutMs);
        // Cancelled while the token was renewed: nothing is sent.
        if (stream->isFinished())
            co_return;
        QNetworkReply *reply = self->m_network->post(request, body);

        SseReplyReader::Hooks hooks;
        hooks.onLine = [](const QByteArray &line, int status, ReplyStream &out) {
            QByteArrayView payload;
            if (!SseLineParser::dataPayload(line, payload))
                return SseReplyReader::Verdict::Continue;
            if (payload == "[DONE]")
                return SseReplyReader::Verdict::Complete;
            const nlohmann::json chunk = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
            if (!chunk.is_object())
                return SseReplyReader::Verdict::Continue;
            // The service reports some failures as an error object inside a 200 stream.
            if (const auto error = chunk.find("error"); error != chunk.end() && !error->is_null()) {
                QString message = QStringLiteral("unknown");
                if (error->is_string()) {
                    message = QString::fromStdString(error->get<std::string>());
                } else if (error->is_object()) {
                    const auto text = error->find("message");
                    if (text != error->end() && text->is_string())
                        message = QString::fromStdString(text->get<std::string>());
                }
                throw ClientError::http(status, message);
            }
            const auto choices = chunk.find("choices");
            if (choices == chunk.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
                return SseReplyReader::Verdict::Continue;
            const auto delta = choices->front().find("delta");
            if (delta == choices->front().end() || !delta->is_object())
                return SseReplyReader::Verdict::Continue;
            const auto content = delta->find("content");
            if (content != delta->end() && content->is_string())
                out.append(QString::fromStdString(content->get<std::string>()));
            return SseReplyReader::Verdict::Continue;
        };
        hooks.httpError = [](int status, const QByteArray &bytes) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = decoder(bytes);
            if (decoder.hasError())
                text = QStringLiteral("?");
            return std::make_exception_ptr(ClientError::http(status, text));
        };
        hooks.incomplete = [] { return std::make_exception_ptr(ClientError(ClientError::Kind::Incomplete)); };
        SseReplyReader::start(reply, stream, std::move(hooks));
    } catch (...) {
        stream->fail(std::current_exception());
    }
}
