/*
 * Turns a conversation into a streaming Messages request and the events of its reply into text.
 * streamMessage serialises the body first, then fills a Route (headers for a direct call with a
 * developer key, or a relay path) and a Reading whose callbacks interpret the reply, and hands
 * both to the inherited post. Text reaches the caller through the shared ReplyStream. HTTP
 * failures, error events and replies cut short all become a ModelClientError built by clientError;
 * a body that can't be serialised fails the stream with the exception it raised.
 */
#include "app/cloud/ClaudeClient.h"

#include "app/cloud/StreamingClientCore.h"
#include "platform/Log.h"

#include "BuildConfig.h"

#include <QNetworkRequest>

PARLUNE_LOGGING_CATEGORY(lcClaudeClient, "ClaudeClient")

namespace {
constexpr int kTimeoutMs = 60 * 1000;

QString toQString(const std::string &text)
{
    return QString::fromStdString(text);
}

// nlohmann::json takes its strings as UTF-8 and dump() throws on invalid bytes; toStdString gives
// UTF-8, so every QString headed for the body passes through here.
std::string toStd(const QString &text)
{
    return text.toStdString();
}

// Every kind but Incomplete gets the HTTP wording, with the body in full. Status 401 and body "bad
// key" give "Anthropic HTTP 401: bad key". The status is filled in before the body is appended, so
// a "%1" inside the body stays as it is.
QString errorText(ModelClientError::Kind kind, int status, const QString &body)
{
    if (kind == ModelClientError::Kind::Incomplete)
        return QStringLiteral("Anthropic reply ended before it was complete");
    return QStringLiteral("Anthropic HTTP %1: ").arg(status) + body;
}

ModelClientError clientError(ModelClientError::Kind kind, int status = 0, QString body = {})
{
    return ModelClientError(kind, status, body, errorText(kind, status, body));
}
} // namespace

// The switch has no default, so the compiler can warn when a new Model lacks its name here. The
// empty return is reached only by a value outside the enum.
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

nlohmann::json ClaudeClient::contentBlocks(const QString &text, const std::optional<QByteArray> &image,
                                           const std::optional<QString> &imageLabel)
{
    // Without an image the label is dropped too: it only describes the picture.
    if (!image)
        return toStd(text);
    nlohmann::json blocks = nlohmann::json::array();
    if (imageLabel && !imageLabel->isEmpty())
        blocks.push_back({{"type", "text"}, {"text", toStd(*imageLabel)}});
    // The media type is fixed, so callers must pass JPEG bytes. Base64 is needed because JSON
    // can't carry raw binary.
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
    // The new turn goes last, after the history in the order given.
    messages.push_back({{"role", "user"}, {"content", contentBlocks(userText, userImage, userImageLabel)}});
    nlohmann::json body = {
        {"model", toStd(modelIdentifier(model))},
        {"max_tokens", maxTokens},
        {"messages", std::move(messages)},
        {"stream", true},
    };
    // The system prompt goes as a one-block array, not a plain string, because cache_control
    // attaches to a block. A missing or empty prompt leaves the key out altogether.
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
    // A serialisation error is delivered through the stream, so the caller gets a valid stream
    // either way and handles failures in one place.
    try {
        body = requestBody(system, history, userText, userImage, userImageLabel, model, maxTokens);
    } catch (...) {
        stream->fail(std::current_exception());
        return stream;
    }
    StreamingClientCore::Route route;
    route.devKeyName = QStringLiteral("ANTHROPIC_API_KEY");
    route.builtInUrl = QUrl(QString::fromUtf8(BuildConfig::anthropicMessagesUrl));
    // The model name is copied into the lambda, which therefore depends on neither this call's
    // locals nor the client.
    route.direct = [modelId = modelIdentifier(model)](QNetworkRequest &request, const QString &key) {
        request.setRawHeader("x-api-key", key.toUtf8());
        request.setRawHeader("anthropic-version", "2023-06-01");
        // Never any part of the key in the log.
        Log::line(lcClaudeClient(),
                  QStringLiteral("Brenvoll ClaudeClient: DIRECT Anthropic (developer key in use) model=") + modelId);
    };
    route.relayPath = QStringLiteral("v1/chat");
    route.relay = [](QNetworkRequest &request, const RequestScope &scope) {
        Log::line(lcClaudeClient(), QStringLiteral("Brenvoll ClaudeClient: WORKER path (no devKey set)"));
        if (scope.feature)
            request.setRawHeader("x-brenvoll-feature", scope.feature->toUtf8());
    };
    route.timeoutMs = kTimeoutMs;

    StreamingClientCore::Reading reading;
    // An event without a string "type" counts as "" and is skipped like any unknown type, so new
    // kinds of event don't break a reply.
    reading.onEvent = [](const nlohmann::json &event, int status, ReplyStream &out) {
        const auto typeIt = event.find("type");
        const std::string type = typeIt != event.end() && typeIt->is_string() ? typeIt->get<std::string>() : "";
        if (type == "content_block_delta") {
            const auto delta = event.find("delta");
            // Deltas of other kinds, such as tool input, have no "text" string and add nothing.
            if (delta != event.end() && delta->is_object()) {
                const auto text = delta->find("text");
                if (text != delta->end() && text->is_string())
                    out.append(toQString(text->get<std::string>()));
            }
        } else if (type == "message_stop") {
            // Only this event marks the reply as complete; the end of a text block does not.
            return SseReplyReader::Verdict::Complete;
        } else if (type == "error") {
            QString message = QStringLiteral("unknown");
            const auto error = event.find("error");
            if (error != event.end() && error->is_object()) {
                const auto text = error->find("message");
                if (text != error->end() && text->is_string())
                    message = toQString(text->get<std::string>());
            }
            // The status is the response's own, so an error event with the message "Overloaded" in
            // a 200 stream reads "Anthropic HTTP 200: Overloaded".
            throw clientError(ModelClientError::Kind::Http, status, message);
        }
        return SseReplyReader::Verdict::Continue;
    };
    reading.httpError = [](int status, const QByteArray &bytes) {
        // The body's lines, each followed by a line feed.
        SseLineParser parser;
        QList<QByteArray> lines = parser.feed(bytes);
        parser.finish(lines);
        QString text;
        for (const QByteArray &line : std::as_const(lines))
            text += QString::fromUtf8(line) + u'\n';
        return std::make_exception_ptr(clientError(ModelClientError::Kind::Http, status, text));
    };
    reading.incomplete = [] { return std::make_exception_ptr(clientError(ModelClientError::Kind::Incomplete)); };
    // The stream is passed without a move because the caller still gets it below.
    post(stream, std::move(body), std::move(route), std::move(scope), std::move(reading));
    return stream;
}
