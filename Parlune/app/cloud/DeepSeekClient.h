#pragma once

#include "app/cloud/ReplyStream.h"
#include "app/cloud/RequestScope.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <optional>
#include <string>

class AuthSession;
class QNetworkAccessManager;

// Streaming client of DeepSeek chat completions, text only: straight to the API with a developer
// key, otherwise through the proxy's "v1/deepseek" relay.
class DeepSeekClient : public QObject
{
    Q_OBJECT

public:
    enum class Model { V3, R1 };
    static QString modelIdentifier(Model model);

    struct Message {
        QString role;
        QString content;
        std::optional<QByteArray> imageJpeg; // not sent
        std::optional<QString> imageLabel; // not sent
    };

    struct ClientError : std::exception {
        enum class Kind {
            Http, // status and the whole body (also an error object inside a 200 stream)
            NoResponse,
            Incomplete, // the body ended before "[DONE]"
        };
        ClientError(Kind kind, int status = 0, QString body = {});
        static ClientError http(int status, QString body) { return {Kind::Http, status, std::move(body)}; }
        // The text form shows the first 200 characters of the body.
        QString description() const;
        const char *what() const noexcept override { return m_what.c_str(); }

        Kind kind;
        int status;
        QString body;

    private:
        std::string m_what;
    };

    struct Options {
        QUrl completionsUrl; // empty: the built-in DeepSeek endpoint
        AuthSession *auth = nullptr; // null: AuthSession::shared()
    };

    explicit DeepSeekClient(QObject *parent = nullptr);
    DeepSeekClient(Options options, QObject *parent = nullptr);
    ~DeepSeekClient() override;

    // Starts the request at once; `userImage` and `userImageLabel` are ignored.
    ReplyStreamPtr streamMessage(std::optional<QString> system, QList<Message> history, QString userText,
                                 std::optional<QByteArray> userImage, std::optional<QString> userImageLabel,
                                 Model model, int maxTokens, RequestScope scope = {});

    static QByteArray requestBody(const std::optional<QString> &system, const QList<Message> &history,
                                  const QString &userText, Model model, int maxTokens);

private:
    static QCoro::Task<void> run(QPointer<DeepSeekClient> self, ReplyStreamPtr stream, QByteArray body,
                                 RequestScope scope);

    Options m_options;
    QNetworkAccessManager *m_network;
};
