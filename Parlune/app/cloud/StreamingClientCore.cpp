/*
 * Sends one model request and wires its reply to a ReplyStream. A developer key selects the direct
 * road; without one the request goes to the proxy, which may first suspend to renew the user's
 * token. The client's callbacks supply headers, event handling and error objects, while this code
 * picks the road, posts the body and filters the event lines. Failures on the way end up in the
 * stream, not with the caller of post().
 */
#include "app/cloud/StreamingClientCore.h"

#include "app/account/AuthSession.h"
#include "app/cloud/Endpoints.h"
#include "app/cloud/NetworkError.h"
#include "platform/ProcessRunner.h"
#include "platform/UserDefaults.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

StreamingClientCore::StreamingClientCore(QObject *parent)
    : StreamingClientCore(Options{}, parent)
{
}

StreamingClientCore::StreamingClientCore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
}

StreamingClientCore::~StreamingClientCore() = default;

// An empty value counts as no key in both places: an empty environment variable falls through to
// the stored setting, and an empty setting gives nullopt, which makes run() take the relay.
std::optional<QString> StreamingClientCore::devApiKey(const QString &name)
{
    const QString env = ProcessRunner::secretVariable(name).value_or(QString());
    if (!env.isEmpty())
        return env;
    const std::optional<QString> stored = UserDefaults::standard().string(name);
    if (stored && !stored->isEmpty())
        return stored;
    return std::nullopt;
}

void StreamingClientCore::post(ReplyStreamPtr stream, QByteArray body, Route route, RequestScope scope,
                               Reading reading)
{
    run(QPointer(this), std::move(stream), std::move(body), std::move(route), std::move(scope), std::move(reading));
}

// Static, with its arguments by value, because the coroutine can outlive both the caller's frame
// and the client while it waits for the token. The direct road has no suspension, so there the
// request is posted before post() returns.
QCoro::Task<void> StreamingClientCore::run(QPointer<StreamingClientCore> self, ReplyStreamPtr stream,
                                           QByteArray body, Route route, RequestScope scope, Reading reading)
{
    try {
        QNetworkRequest request;
        const std::optional<QString> key = devApiKey(route.devKeyName);
        if (key) {
            request.setUrl(self->m_options.url.isEmpty() ? route.builtInUrl : self->m_options.url);
            route.direct(request, *key);
        } else {
            request.setUrl(Endpoints::url(route.relayPath));
            Endpoints::setRelayHeaders(request, scope);
            route.relay(request, scope);
            AuthSession *auth = self->m_options.auth ? self->m_options.auth : &AuthSession::shared();
            // The stored token may be about to expire: renew it before it becomes the bearer.
            const std::optional<QString> token = co_await auth->validAccessToken();
            // The client may have been destroyed during the wait, and its network manager with it,
            // so `self` is checked before it is used again.
            if (!self) {
                stream->fail(std::make_exception_ptr(
                    NetworkError(QNetworkReply::OperationCanceledError, QStringLiteral("The request was cancelled."))));
                co_return;
            }
            // Without a token the request still goes out, just with no Authorization header.
            if (token)
                request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        }
        // Set after the route's callbacks, so this value replaces a content type they may have
        // set.
        request.setRawHeader("content-type", "application/json");
        request.setTransferTimeout(route.timeoutMs);
        // Cancelled while the token was renewed: nothing is sent.
        if (stream->isFinished())
            co_return;
        QNetworkReply *reply = self->m_network->post(request, body);

        SseReplyReader::Hooks hooks;
        hooks.onLine = [onEvent = std::move(reading.onEvent)](const QByteArray &line, int status, ReplyStream &out) {
            QByteArrayView payload;
            if (!SseLineParser::dataPayload(line, payload))
                return SseReplyReader::Verdict::Continue;
            if (payload == "[DONE]")
                return SseReplyReader::Verdict::Complete;
            // With exceptions turned off, malformed JSON gives a discarded value, which is not an
            // object; such a line is skipped and the stream goes on.
            const nlohmann::json event = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
            if (!event.is_object())
                return SseReplyReader::Verdict::Continue;
            return onEvent(event, status, out);
        };
        hooks.httpError = std::move(reading.httpError);
        hooks.incomplete = std::move(reading.incomplete);
        SseReplyReader::start(reply, stream, std::move(hooks));
    } catch (...) {
        // Also catches what the route's callbacks or the token renewal throw; if the stream was
        // already cancelled, fail() does nothing.
        stream->fail(std::current_exception());
    }
}
