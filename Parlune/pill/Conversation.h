#pragma once

#include "pill/ChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <optional>

// One conversation with its messages, oldest first. A plain value.
struct Conversation {
    QUuid id;
    // Set by a rename or a generated title; absent until then.
    std::optional<QString> title;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<ChatMessage> messages;

    // What to show while there is no title: the first user message, cut at 36 characters.
    QString fallbackTitle() const;
    // The display rule every view follows.
    QString displayTitle() const { return title ? *title : fallbackTitle(); }
    // Whether the lists of chats show it: a new chat joins them with its first message, so a
    // "New chat" pressed and left holds no row of its own.
    bool isListed() const { return !messages.isEmpty(); }

    bool operator==(const Conversation &other) const = default;
};

// The conversation object of conversations.json; decoding throws ChatCodec::DecodeError.
void to_json(nlohmann::ordered_json &json, const Conversation &conversation);
void from_json(const nlohmann::ordered_json &json, Conversation &conversation);
