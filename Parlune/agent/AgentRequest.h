#pragma once

#include "app/cloud/RequestScope.h"
#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

class AuthSession;
class QNetworkAccessManager;

// One non-streaming Anthropic Messages request of the background agent (and, with its own
// body and reading, of the passive memory extractor): straight to the API with a developer
// key, otherwise through the proxy's "v1/agent" with the device id, the run's task id and the
// signed-in user's bearer. Nothing is retried, and no key, bearer or header is ever logged.
class AgentRequest
{
public:
    struct Options {
        QUrl messagesUrl;                      // empty: the built-in Anthropic endpoint
        QUrl agentUrl;                         // empty: Endpoints::url("v1/agent"), read per request
        AuthSession *auth = nullptr;           // null: AuthSession::shared()
        QNetworkAccessManager *network = nullptr; // null: one shared by the thread's requests
    };

    // What came back: a transport failure, or an HTTP status with its body.
    struct Reply {
        std::optional<QString> transportError; // the network layer's description
        int status = -1;                       // -1: no HTTP response
        QByteArray body;
    };

    // Either the decoded response object or a failure message.
    struct Result {
        std::optional<nlohmann::json> response;
        QString failure;

        bool succeeded() const { return response.has_value(); }
        static Result success(nlohmann::json object) { return {std::move(object), {}}; }
        static Result failed(QString message) { return {std::nullopt, std::move(message)}; }
    };

    static constexpr int timeoutMs = 240 * 1000;
    static constexpr int maxTokens = 4096;
    // A reply of 4096 tokens is a few dozen kilobytes; anything near this is not a model's answer.
    static constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;
    // Tool inputs nest a few levels; deeper replies are refused before any value is built.
    static constexpr int maxReplyDepth = 64;

    AgentRequest();
    explicit AgentRequest(Options options);

    // The body, identical on both routes: compact, keys in this order.
    static QByteArray body(const QString &model, const QString &system, const nlohmann::json &tools,
                           const nlohmann::json &messages);

    // One agent turn: posts the body and reads the answer. Never throws; a cancelled request
    // ends as a failure.
    QCoro::Task<Result> send(std::optional<QString> devApiKey, QByteArray body, RequestScope scope,
                             CancellationToken cancel = {}) const;

    // Posts a body on the route the key chooses and waits for the whole answer, at most
    // maxReplyBytes of it (a larger one ends as a transport error). `scope` gives the task id
    // header; nothing else of it is sent.
    QCoro::Task<Reply> post(std::optional<QString> devApiKey, QByteArray body, int timeoutMs, RequestScope scope,
                            CancellationToken cancel = {}) const;

    // The agent's reading of an answer: the object, or the failure message.
    static Result read(const Reply &reply);
    // A reply body as JSON, nested at most maxReplyDepth deep; throws BoundedJson::Error.
    static nlohmann::json parseBody(const QByteArray &body);

private:
    Options m_options;
};
