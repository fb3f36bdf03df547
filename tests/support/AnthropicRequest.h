#pragma once

#include "support/FakeProxy.h"

#include <QString>

// Reads the parts of a Messages request that tests check.
namespace AnthropicRequest {

// The system prompt, sent as a string or as text blocks.
inline QString system(const FakeProxy::Request &request)
{
    const nlohmann::json system = request.json()["system"];
    if (system.is_string())
        return QString::fromStdString(system.get<std::string>());
    QString text;
    for (const nlohmann::json &block : system)
        text += QString::fromStdString(block.value("text", std::string()));
    return text;
}

// The last turn's text: the whole content, or its last block (after an image label and image).
inline QString userText(const FakeProxy::Request &request)
{
    const nlohmann::json content = request.json()["messages"].back()["content"];
    if (content.is_string())
        return QString::fromStdString(content.get<std::string>());
    return QString::fromStdString(content.back().value("text", std::string()));
}

} // namespace AnthropicRequest
