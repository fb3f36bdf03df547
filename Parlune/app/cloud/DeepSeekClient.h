#pragma once

#include "app/cloud/StreamingClientCore.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <optional>

// Streaming client of DeepSeek chat completions, text only: straight to the API with a developer
// key, otherwise through the proxy's "v1/deepseek" relay.
class DeepSeekClient : public StreamingClientCore
{
    Q_OBJECT

public:
    enum class Model { V3, R1 };
    static QString modelIdentifier(Model model);

    using StreamingClientCore::StreamingClientCore;

    // Starts the request at once; `userImage` and `userImageLabel` are ignored.
    ReplyStreamPtr streamMessage(std::optional<QString> system, QList<Message> history, QString userText,
                                 std::optional<QByteArray> userImage, std::optional<QString> userImageLabel,
                                 Model model, int maxTokens, RequestScope scope = {});

    static QByteArray requestBody(const std::optional<QString> &system, const QList<Message> &history,
                                  const QString &userText, Model model, int maxTokens);
};
