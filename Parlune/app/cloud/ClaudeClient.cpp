#include "app/cloud/ClaudeClient.h"

#include "app/account/AuthSession.h"
#include "app/cloud/Endpoints.h"
#include "app/cloud/NetworkError.h"
#include "app/cloud/SseReplyReader.h"
#include "platform/Log.h"
#include "platform/ProcessRunner.h"
#include "platform/UserDefaults.h"

#include "BuildConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

PARLUNE_LOGGING_CATEGORY(lcClaudeClient, "ClaudeClient")

namespace {
constexpr int kTimeoutMs = 60 * 1000;

QString toQString(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}
} // namespace

ClaudeClient::ClientError::ClientError(Kind kind, int status, QString body)
    : kind(kind)
    , status(status)
    , body(std::move(body))
    , m_what(description().toStdString())
{
}

QString ClaudeClient::ClientError::description() const
{
    if (kind == Kind::Incomplete)
        return QStringLiteral("Anthropic reply ended before it was complete");
    return QStringLiteral("Anthropic HTTP %1: ").arg(status) + body;
}

QString ClaudeClient::modelIdentifier(Model model)
{
    switch (model) {
    case Model::Sonnet46:
        return QStringLiteral("claude-sonnet-4-6");
    case Model::Haiku45:
        return QStringLiteral("claude-haiku-4-5-20251001");
    case Model::Opus47:
        return QStringLiteral("claude-opus-4-7");
    }
    return {};
}

ClaudeClient::ClaudeClient(QObject *parent)
    : ClaudeClient(Options{}, parent)
{
}

ClaudeClient::ClaudeClient(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    if (m_options.messagesUrl.isEmpty())
        m_options.messagesUrl = QUrl(QString::fromUtf8(BuildConfig::anthropicMessagesUrl));
}

ClaudeClient::~ClaudeClient() = default;

std::optional<QString> ClaudeClient::devApiKey(const QString &name)
{
    const QString env = ProcessRunner::secretVariable(name).value_or(QString());
    if (!env.isEmpty())
        return env;
    const std::optional<QString> stored = UserDefaults::standard().string(name);
    if (stored && !stored->isEmpty())
        return stored;
    return std::nullopt;
}

nlohmann::json ClaudeClient::contentBlocks(const QString &text, const std::optional<QByteArray> &image,
                                           const std::optional<QString> &imageLabel)
{
    if (!image)
        return toStd(text);
    nlohmann::json blocks = nlohmann::json::array();
    if (imageLabel && !imageLabel->isEmpty())
        blocks.push_back({{"type", "text"}, {"text", toStd(*imageLabel)}});
    blocks.push_back({{"type", "image"},
                      {"source",
                       {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", image->toBase64().toStdString()}}}});
    blocks.push_back({{"type", "text"}, {"text", toStd(text)}});
    return blocks;
}

QByteArray ClaudeClient::requestBody(const std::optional<QString> &system, const QList<Message> &history,
                                     const QString &userText, const std::optional<QByteArray> &userImage,
                                     const std::optional<QString> &userImageLabel, Model model, int maxTokens)
{
    nlohmann::json messages = nlohmann::json::array();
    for (const Message &message : history)
        messages.push_back({{"role", toStd(message.role)},
                            {"content", contentBlocks(message.content, message.imageJpeg, message.imageLabel)}});
    messages.push_back({{"role", "user"}, {"content", contentBlocks(userText, userImage, userImageLabel)}});
    nlohmann::json body = {
        {"model", toStd(modelIdentifier(model))},
        {"max_tokens", maxTokens},
        {"messages", std::move(messages)},
        {"stream", true},
    };
    if (system && !system->isEmpty())
        body["system"] = nlohmann::json::array(
            {{{"type", "text"}, {"text", toStd(*system)}, {"cache_control", {{"type", "ephemeral"}}}}});
    return QByteArray::fromStdString(body.dump());
}

ReplyStreamPtr ClaudeClient::streamMessage(std::optional<QString> system, QList<Message> history, QString userText,
                                           std::optional<QByteArray> userImage, std::optional<QString> userImageLabel,
                                           Model model, int maxTokens, RequestScope scope)
{
    auto stream = std::make_shared<ReplyStream>();
    QByteArray body;
    try {
        body = requestBody(system, history, userText, userImage, userImageLabel, model, maxTokens);
    } catch (...) {
        stream->fail(std::current_exception());
        return stream;
    }
    run(QPointer(this), stream, std::move(body), modelIdentifier(model), std::move(scope));
    return stream;
}

QCoro::Task<void> ClaudeClient::run(QPointer<ClaudeClient> self, ReplyStreamPtr stream, QByteArray body,
                                    QString modelId, RequestScope scope)
{
    try {
        QNetworkRequest request;
        const std::optional<QString> key = devApiKey(QStringLiteral("ANTHROPIC_API_KEY"));
        if (key) {
            request.setUrl(self->m_options.messagesUrl);
            request.setRawHeader("x-api-key", key->toUtf8());
            request.setRawHeader("anthropic-version", "2023-06-01");
            // Never any part of the key in the log.
            Log::line(lcClaudeClient(),
                      QStringLiteral("Brenvoll ClaudeClient: DIRECT Anthropic (developer key in use) model=") + modelId);
        } else {
            Log::line(lcClaudeClient(), QStringLiteral("Brenvoll ClaudeClient: WORKER path (no devKey set)"));
            request.setUrl(Endpoints::url(QStringLiteral("v1/chat")));
            Endpoints::setRelayHeaders(request, scope);
            if (scope.feature)
                request.setRawHeader("x-brenvoll-feature", scope.feature->toUtf8());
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
        }
        request.setRawHeader("content-type", "application/json");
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
            const nlohmann::json event = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
            if (!event.is_object())
                return SseReplyReader::Verdict::Continue;
            const auto typeIt = event.find("type");
            const std::string type = typeIt != event.end() && typeIt->is_string() ? typeIt->get<std::string>() : "";
            if (type == "content_block_delta") {
                const auto delta = event.find("delta");
                if (delta != event.end() && delta->is_object()) {
                    const auto text = delta->find("text");
                    if (text != delta->end() && text->is_string())
                        out.append(toQString(text->get<std::string>()));
                }
            } else if (type == "message_stop") {
                return SseReplyReader::Verdict::Complete;
            } else if (type == "error") {
                QString message = QStringLiteral("unknown");
                const auto error = event.find("error");
                if (error != event.end() && error->is_object()) {
                    const auto text = error->find("message");
                    if (text != error->end() && text->is_string())
                        message = toQString(text->get<std::string>());
                }
                throw ClientError::http(status, message);
            }
            return SseReplyReader::Verdict::Continue;
        };
        hooks.httpError = [](int status, const QByteArray &bytes) {
            // The body's lines, each followed by a line feed.
            SseLineParser parser;
            QList<QByteArray> lines = parser.feed(bytes);
            parser.finish(lines);
            QString text;
            for (const QByteArray &line : std::as_const(lines))
                text += QString::fromUtf8(line) + u'\n';
            return std::make_exception_ptr(ClientError::http(status, text));
        };
        hooks.incomplete = [] { return std::make_exception_ptr(ClientError(ClientError::Kind::Incomplete, 0, {})); };
        SseReplyReader::start(reply, stream, std::move(hooks));
    } catch (...) {
        stream->fail(std::current_exception());
    }
}
