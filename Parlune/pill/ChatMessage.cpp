/*
 * Converts chat messages to and from their JSON records and creates new ones with a fresh id.
 * Writing and reading share the role names and the field helpers of ChatCodec, so a change to a
 * key or name has to be made on both sides. Reading demands id, role, text and createdAt, and
 * gives the remaining fields defaults when they are absent or null.
 */
#include "pill/ChatMessage.h"

#include "pill/ChatCodec.h"

QString ChatMessage::toString(Role role)
{
    switch (role) {
    case Role::User:
        return QStringLiteral("user");
    case Role::Assistant:
        return QStringLiteral("assistant");
    }
    // A role without a case above gets an empty name, which from_json would refuse as unknown.
    return {};
}

// The match is exact, so "User" is not a role.
std::optional<ChatMessage::Role> ChatMessage::roleFromString(const QString &value)
{
    if (value == QLatin1String("user"))
        return Role::User;
    if (value == QLatin1String("assistant"))
        return Role::Assistant;
    return std::nullopt;
}

ChatMessage ChatMessage::make(Role role, QString text, QDateTime createdAt, bool isStreaming)
{
    // The values are matched to the members by position, so this list must follow their order in
    // ChatMessage.
    return {QUuid::createUuid(), role, std::move(text), std::move(createdAt), isStreaming, {}, false};
}

void to_json(nlohmann::ordered_json &json, const ChatMessage &message)
{
    // Made an array explicitly, so that a message without reactions is written as [] and not null.
    nlohmann::ordered_json reactions = nlohmann::ordered_json::array();
    for (const QString &reaction : message.reactions)
        reactions.push_back(reaction.toStdString());
    // Replaces whatever `json` held, so the optional key can only be added afterwards.
    json = {
        {"id", ChatCodec::uuidString(message.id)},
        {"role", ChatMessage::toString(message.role).toStdString()},
        {"text", message.text.toStdString()},
        {"createdAt", ChatCodec::dateString(message.createdAt)},
        {"isStreaming", message.isStreaming},
        {"reactions", std::move(reactions)},
    };
    // Written only when set, so the files of answered chats stay as they were.
    if (message.unanswered)
        json["unanswered"] = true;
}

// Fills `message` field by field, so a throw part way leaves it half changed.
void from_json(const nlohmann::ordered_json &json, ChatMessage &message)
{
    ChatCodec::requireObject(json, "message");
    message.id = ChatCodec::uuid(json, "id");
    const QString role = ChatCodec::string(json, "role");
    const auto parsedRole = ChatMessage::roleFromString(role);
    if (!parsedRole)
        throw ChatCodec::DecodeError(QStringLiteral("unknown role \"%1\"").arg(role));
    message.role = *parsedRole;
    message.text = ChatCodec::string(json, "text");
    message.createdAt = ChatCodec::date(json, "createdAt");

    // `message` may already hold values, so each optional field is reset before its key is looked
    // up.
    message.isStreaming = false;
    if (const auto *streaming = ChatCodec::optional(json, "isStreaming")) {
        // Checked by hand so that a wrong type raises DecodeError; get<bool>() would throw the
        // JSON library's own exception.
        if (!streaming->is_boolean())
            throw ChatCodec::DecodeError(QStringLiteral("\"isStreaming\" is not a Boolean"));
        message.isStreaming = streaming->get<bool>();
    }
    message.unanswered = false;
    // The writer leaves this key out when false, so its absence is the usual case.
    if (const auto *unanswered = ChatCodec::optional(json, "unanswered")) {
        if (!unanswered->is_boolean())
            throw ChatCodec::DecodeError(QStringLiteral("\"unanswered\" is not a Boolean"));
        message.unanswered = unanswered->get<bool>();
    }
    // The loop below appends, so earlier reactions must go first.
    message.reactions.clear();
    if (const auto *reactions = ChatCodec::optional(json, "reactions")) {
        if (!reactions->is_array())
            throw ChatCodec::DecodeError(QStringLiteral("\"reactions\" is not an array"));
        for (const auto &reaction : *reactions) {
            if (!reaction.is_string())
                throw ChatCodec::DecodeError(QStringLiteral("a reaction is not a string"));
            message.reactions.append(QString::fromStdString(reaction.get<std::string>()));
        }
    }
}
