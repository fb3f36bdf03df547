#pragma once

#include "app/cloud/ReplyStream.h"
#include "app/cloud/RequestScope.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>

class AuthSession;
class QNetworkAccessManager;

// Streaming client of the Anthropic Messages API: straight to the API with a developer key,
// otherwise through the proxy's "v1/chat" relay with the signed-in user's bearer.
class ClaudeClient : public QObject
{
    Q_OBJECT

public:
    enum class Model { Sonnet46, Haiku45, Opus47 };
    static QString modelIdentifier(Model model);

    struct Message {
        QString role; // "user" or "assistant", sent as is
        QString content;
        std::optional<QByteArray> imageJpeg;
        std::optional<QString> imageLabel;
    };

    struct ClientError : std::exception {
        enum class Kind {
            Http, // status and body (also an "error" event inside a 200 stream)
            Incomplete, // the body ended before "message_stop" or "[DONE]"
        };
        ClientError(Kind kind, int status, QString body);
        static ClientError http(int status, QString body) { return {Kind::Http, status, std::move(body)}; }
        QString description() const;
        const char *what() const noexcept override { return m_what.c_str(); }

        Kind kind;
        int status;
        QString body;

    private:
        std::string m_what;
    };

    struct Options {
        QUrl messagesUrl; // empty: the built-in Anthropic endpoint
        AuthSession *auth = nullptr; // null: AuthSession::shared()
    };

    explicit ClaudeClient(QObject *parent = nullptr);
    ClaudeClient(Options options, QObject *parent = nullptr);
    ~ClaudeClient() override;

    // Starts the request at once and returns its stream of non-empty text pieces. `scope` is the
    // caller's request scope, captured now.
    ReplyStreamPtr streamMessage(std::optional<QString> system, QList<Message> history, QString userText,
                                 std::optional<QByteArray> userImage, std::optional<QString> userImageLabel,
                                 Model model, int maxTokens, RequestScope scope = {});

    // A developer key or setting: the environment when non-empty, else the user defaults.
    static std::optional<QString> devApiKey(const QString &name);

    // The content of one turn: a plain string, or [label, image, text] blocks with an image.
    static nlohmann::json contentBlocks(const QString &text, const std::optional<QByteArray> &image,
                                        const std::optional<QString> &imageLabel);
    // The request body, exactly as sent (compact JSON).
    static QByteArray requestBody(const std::optional<QString> &system, const QList<Message> &history,
                                  const QString &userText, const std::optional<QByteArray> &userImage,
                                  const std::optional<QString> &userImageLabel, Model model, int maxTokens);

private:
    static QCoro::Task<void> run(QPointer<ClaudeClient> self, ReplyStreamPtr stream, QByteArray body,
                                 QString modelId, RequestScope scope);

    Options m_options;
    QNetworkAccessManager *m_network;
};
