#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Arguments of a tool call. A key counts only when its value has the expected JSON type; any
// other value reads exactly like a missing key.
namespace ToolInput {
std::optional<QString> string(const nlohmann::json &input, const char *key);
// A JSON number with a whole value (2 and 2.0, not "2" or 2.5) that fits 64 bits.
std::optional<qint64> integer(const nlohmann::json &input, const char *key);
std::optional<bool> boolean(const nlohmann::json &input, const char *key);
} // namespace ToolInput
