#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <optional>

// One chat message of the pill, the task agent or the dashboard. A plain value.
struct ChatMessage {
    enum class Role {
        User,
        Assistant,
    };
    static QString toString(Role role);
    static std::optional<Role> roleFromString(const QString &value);

    QUuid id;
    Role role = Role::User;
    // While a reply streams in, the text so far.
    QString text;
    QDateTime createdAt;
    bool isStreaming = false;
    // Emoji, in the order they were added.
    QStringList reactions;
    // A question whose turn failed and got no answer; kept so a relaunch still shows it.
    bool unanswered = false;

    // A new message with a fresh identifier and no reactions. An empty assistant message that a
    // reply will stream into starts with isStreaming set.
    static ChatMessage make(Role role, QString text, QDateTime createdAt, bool isStreaming = false);

    bool operator==(const ChatMessage &other) const = default;
};

// The message object of conversations.json; decoding throws ChatCodec::DecodeError.
void to_json(nlohmann::ordered_json &json, const ChatMessage &message);
void from_json(const nlohmann::ordered_json &json, ChatMessage &message);
