/*
 * Sends a text-only conversation to DeepSeek's chat completions and streams the answer's text
 * back. streamMessage builds the body, describes the direct and relay ways of sending it in a
 * Route, puts the reply handling in a Reading, and passes all of it to the inherited post. The
 * handlers append text to the shared ReplyStream or produce a ModelClientError through
 * clientError. That error keeps the body it was given, while its readable sentence is cut short.
 */
#include "app/cloud/DeepSeekClient.h"

#include "app/cloud/StreamingClientCore.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include "BuildConfig.h"

#include <QNetworkRequest>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

PARLUNE_LOGGING_CATEGORY(lcDeepSeekClient, "DeepSeekClient")

namespace {
// Four minutes, four times what ClaudeClient.cpp allows.
constexpr int kTimeoutMs = 240 * 1000;

std::string toStd(const QString &text)
{
    return text.toStdString();
}

QString errorText(ModelClientError::Kind kind, int status, const QString &body)
{
    switch (kind) {
    case ModelClientError::Kind::Http:
        // Only the sentence is cut, to 200 graphemes, so the cut doesn't split a character made of
        // several code points. clientError still stores the whole body beside it: a 1000-character
        // page is kept in full but quoted by its first 200.
        return QStringLiteral("DeepSeek HTTP %1: ").arg(status) + Graphemes::left(body, 200);
    case ModelClientError::Kind::NoResponse:
        return QStringLiteral("No response from DeepSeek");
    case ModelClientError::Kind::Incomplete:
        return QStringLiteral("DeepSeek reply ended before it was complete");
    }
    return {};
}

ModelClientError clientError(ModelClientError::Kind kind, int status = 0, QString body = {})
{
    return ModelClientError(kind, status, body, errorText(kind, status, body));
}
} // namespace

QString DeepSeekClient::modelIdentifier(Model model)
{
    // Any value other than R1 selects the chat model, so a model added to the enum needs its own
    // case here.
    return model == Model::R1 ? QStringLiteral("deepseek-reasoner") : QStringLiteral("deepseek-chat");
}

QByteArray DeepSeekClient::requestBody(const std::optional<QString> &system, const QList<Message> &history,
                                       const QString &userText, Model model, int maxTokens)
{
    nlohmann::json messages = nlohmann::json::array();
    // The system prompt travels as the first message, ahead of the history, since this API has no
    // separate field for it. An empty one is left out.
    if (system && !system->isEmpty())
        messages.push_back({{"role", "system"}, {"content", toStd(*system)}});
    // Just the role and text of each past turn are sent; a picture attached to a turn is not.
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

// The image and its label are unnamed because they are ignored: a caller that passes a picture
// gets an answer to the text alone.
ReplyStreamPtr DeepSeekClient::streamMessage(std::optional<QString> system, QList<Message> history, QString userText,
                                             std::optional<QByteArray>, std::optional<QString>, Model model,
                                             int maxTokens, RequestScope scope)
{
    auto stream = std::make_shared<ReplyStream>();
    QByteArray body;
    // This runs before the route is set up, so a failure here ends the stream without post being
    // called.
    try {
        body = requestBody(system, history, userText, model, maxTokens);
    } catch (...) {
        stream->fail(std::current_exception());
        return stream;
    }
    StreamingClientCore::Route route;
    route.devKeyName = QStringLiteral("DEEPSEEK_API_KEY");
    route.builtInUrl = QUrl(QString::fromUtf8(BuildConfig::deepSeekCompletionsUrl));
    route.direct = [](QNetworkRequest &request, const QString &key) {
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
        // Never any part of the key in the log.
        Log::line(lcDeepSeekClient(), QStringLiteral("DIRECT DeepSeek (developer key in use)"));
    };
    route.relayPath = QStringLiteral("v1/deepseek");
    // The scope is unused on this path. The logged URL leaves out any user name and password it
    // contains.
    route.relay = [](QNetworkRequest &request, const RequestScope &) {
        Log::line(lcDeepSeekClient(),
                  QStringLiteral("WORKER DeepSeek path (%1)").arg(request.url().toString(QUrl::RemoveUserInfo)));
    };
    route.timeoutMs = kTimeoutMs;

    StreamingClientCore::Reading reading;
    // A null "error" counts as no error. A string is taken as the message itself, an object
    // supplies its "message", and anything else reads "unknown".
    reading.onEvent = [](const nlohmann::json &chunk, int status, ReplyStream &out) {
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
            throw clientError(ModelClientError::Kind::Http, status, message);
        }
        const auto choices = chunk.find("choices");
        // The order of the checks matters: front() on an empty array is undefined, so emptiness is
        // tested first. A chunk without choices is skipped, not treated as a failure.
        if (choices == chunk.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
            return SseReplyReader::Verdict::Continue;
        const auto delta = choices->front().find("delta");
        if (delta == choices->front().end() || !delta->is_object())
            return SseReplyReader::Verdict::Continue;
        const auto content = delta->find("content");
        // The reasoning model sends null content while it is still thinking; the string test skips
        // those chunks, so its reasoning doesn't enter the reply.
        if (content != delta->end() && content->is_string())
            out.append(QString::fromStdString(content->get<std::string>()));
        // Each chunk that isn't an error returns Continue, so this handler never declares the
        // reply complete.
        return SseReplyReader::Verdict::Continue;
    };
    reading.httpError = [](int status, const QByteArray &bytes) {
        // Stateless makes a sequence cut off at the end of the body count as an error instead of
        // being held for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Assigning to a QString is what runs the conversion, so hasError means something only
        // after this line. One invalid byte replaces the whole body with "?", as in "DeepSeek HTTP
        // 502: ?".
        QString text = decoder(bytes);
        if (decoder.hasError())
            text = QStringLiteral("?");
        return std::make_exception_ptr(clientError(ModelClientError::Kind::Http, status, text));
    };
    // Status 0 and an empty body are the defaults here, as the Incomplete sentence uses neither.
    reading.incomplete = [] { return std::make_exception_ptr(clientError(ModelClientError::Kind::Incomplete)); };
    post(stream, std::move(body), std::move(route), std::move(scope), std::move(reading));
    return stream;
}
