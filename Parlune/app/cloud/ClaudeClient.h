#pragma once

#include "app/cloud/StreamingClientCore.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>

// Streaming client of the Anthropic Messages API: straight to the API with a developer key,
// otherwise through the proxy's "v1/chat" relay with the signed-in user's bearer.
class ClaudeClient : public StreamingClientCore
{
    Q_OBJECT

public:
    enum class Model { Sonnet46, Haiku45, Opus47 };
    static QString modelIdentifier(Model model);

    using StreamingClientCore::StreamingClientCore;

    // Starts the request at once and returns its stream of non-empty text pieces. `scope` is the
    // caller's request scope, captured now.
    ReplyStreamPtr streamMessage(std::optional<QString> system, QList<Message> history, QString userText,
                                 std::optional<QByteArray> userImage, std::optional<QString> userImageLabel,
                                 Model model, int maxTokens, RequestScope scope = {});

    // The content of one turn: a plain string, or [label, image, text] blocks with an image.
    static nlohmann::json contentBlocks(const QString &text, const std::optional<QByteArray> &image,
                                        const std::optional<QString> &imageLabel);
    // The request body, exactly as sent (compact JSON).
    static QByteArray requestBody(const std::optional<QString> &system, const QList<Message> &history,
                                  const QString &userText, const std::optional<QByteArray> &userImage,
                                  const std::optional<QString> &userImageLabel, Model model, int maxTokens);
};
