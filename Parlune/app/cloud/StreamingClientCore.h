#pragma once

#include "app/cloud/ModelClientError.h"
#include "app/cloud/ModelMessage.h"
#include "app/cloud/ReplyStream.h"
#include "app/cloud/RequestScope.h"
#include "app/cloud/SseReplyReader.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class AuthSession;
class QNetworkAccessManager;
class QNetworkRequest;

// What the streaming model clients share: their turns, options and error, the road (straight to
// the service with a developer key, otherwise the proxy's relay with the signed-in user's bearer),
// the request's headers and time-out, and reading the SSE reply into a stream. The wire format,
// the end marker and the error's text stay with each client.
class StreamingClientCore : public QObject
{
    Q_OBJECT

public:
    using Message = ModelMessage;
    using ClientError = ModelClientError;

    struct Options {
        QUrl url; // empty: the client's built-in endpoint
        AuthSession *auth = nullptr; // null: AuthSession::shared()
    };

    explicit StreamingClientCore(QObject *parent = nullptr);
    StreamingClientCore(Options options, QObject *parent = nullptr);
    ~StreamingClientCore() override;

    // A developer key or setting: the environment when non-empty, else the user defaults.
    static std::optional<QString> devApiKey(const QString &name);

protected:
    struct Route {
        QString devKeyName; // the developer key that sends the request straight to the service
        QUrl builtInUrl; // the service's endpoint unless the options name another
        // Puts the developer key into the headers and logs the direct road (never the key).
        std::function<void(QNetworkRequest &request, const QString &key)> direct;
        QString relayPath; // the proxy's relay, below its origin
        // Adds the client's own relay headers and logs the relayed road.
        std::function<void(QNetworkRequest &request, const RequestScope &scope)> relay;
        int timeoutMs = 0;
    };
    struct Reading {
        // One JSON object of a data line other than "[DONE]"; may append, return Complete or throw.
        std::function<SseReplyReader::Verdict(const nlohmann::json &event, int status, ReplyStream &stream)> onEvent;
        std::function<std::exception_ptr(int status, const QByteArray &body)> httpError;
        std::function<std::exception_ptr()> incomplete;
    };

    // Starts the request at once; what comes back, or fails, goes to `stream`.
    void post(ReplyStreamPtr stream, QByteArray body, Route route, RequestScope scope, Reading reading);

private:
    static QCoro::Task<void> run(QPointer<StreamingClientCore> self, ReplyStreamPtr stream, QByteArray body,
                                 Route route, RequestScope scope, Reading reading);

    Options m_options;
    QNetworkAccessManager *m_network;
};
