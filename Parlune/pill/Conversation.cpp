#include "pill/Conversation.h"

#include "pill/ChatCodec.h"
#include "platform/Graphemes.h"

#include <algorithm>

namespace {
constexpr qsizetype fallbackTitleLength = 36;
}

QString Conversation::fallbackTitle() const
{
    const auto firstUser = std::find_if(messages.cbegin(), messages.cend(),
                                        [](const ChatMessage &m) { return m.role == ChatMessage::Role::User; });
    if (firstUser == messages.cend())
        return QStringLiteral("New chat");
    QString text = firstUser->text.trimmed();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Counts user-perceived characters, so an emoji built from several code units is not split.
    // The ellipsis comes on top: 40 characters become 36 plus one.
    if (Graphemes::count(text) > fallbackTitleLength)
        return Graphemes::left(text, fallbackTitleLength) + QChar(0x2026);
    return text;
}

void to_json(nlohmann::ordered_json &json, const Conversation &conversation)
{
    json = nlohmann::ordered_json::object();
    json["id"] = ChatCodec::uuidString(conversation.id);
    // No key is written without a title, which keeps "never named" apart from a title that is an
    // empty string.
    if (conversation.title)
        json["title"] = conversation.title->toStdString();
    json["createdAt"] = ChatCodec::dateString(conversation.createdAt);
    json["updatedAt"] = ChatCodec::dateString(conversation.updatedAt);
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const ChatMessage &message : conversation.messages)
        messages.push_back(message);
    json["messages"] = std::move(messages);
}

void from_json(const nlohmann::ordered_json &json, Conversation &conversation)
{
    ChatCodec::requireObject(json, "conversation");
    conversation.id = ChatCodec::uuid(json, "id");
    // The target may hold an earlier title, which a missing key has to clear. Fields are filled in
    // one after another, so a throw further down leaves the target partly overwritten.
    conversation.title.reset();
    if (const auto *title = ChatCodec::optional(json, "title")) {
        if (!title->is_string())
            throw ChatCodec::DecodeError(QStringLiteral("\"title\" is not a string"));
        conversation.title = QString::fromStdString(title->get<std::string>());
    }
    conversation.createdAt = ChatCodec::date(json, "createdAt");
    conversation.updatedAt = ChatCodec::date(json, "updatedAt");
    const auto &messages = ChatCodec::required(json, "messages");
    if (!messages.is_array())
        throw ChatCodec::DecodeError(QStringLiteral("\"messages\" is not an array"));
    conversation.messages.clear();
    // One message that fails to decode throws out of the loop and fails the whole conversation.
    for (const auto &message : messages)
        conversation.messages.append(message.get<ChatMessage>());
}
