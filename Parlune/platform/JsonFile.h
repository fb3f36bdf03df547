#pragma once

#include "platform/BoundedJson.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>

// Reading and writing the JSON files the stores keep under Application Support.
//
// Writes are atomic (AtomicFile: a full disk keeps the old file) and leave files 0600. A file that exists but cannot be decoded
// is never overwritten silently: it is renamed to "<name>.corrupt-<yyyyMMdd-HHmmss>" and logged,
// and the caller starts empty as if there were no file.
namespace JsonFile {

enum class Style {
    PrettySorted, // two-space indentation, keys sorted
    Compact,      // one line, keys in insertion order
    // One line, keys sorted at every level, "/" written as "\/": the lines of the *.jsonl logs.
    JsonLine,
};

// The deepest nesting a stored file may have; a deeper one is treated as corrupt, since reading,
// copying and destroying it would overflow the stack.
constexpr int maxDepth = 256;

// The document in `bytes`, or nothing when they are not JSON or nest deeper than maxDepth.
template <class Json = nlohmann::ordered_json>
std::optional<Json> parse(const QByteArray &bytes)
{
    try {
        return BoundedJson::parse<Json>(bytes.constData(), bytes.constData() + bytes.size(), maxDepth);
    } catch (const BoundedJson::Error &) {
        return std::nullopt;
    }
}

// The parsed document, or nothing when the file is missing, unreadable or was set aside.
std::optional<nlohmann::ordered_json> read(const QString &path);

// Moves a file whose contents could not be decoded out of the way. Returns the new path,
// or an empty string when the file could not be moved (it is then left as it was).
QString setAside(const QString &path, const QString &reason);

// Writes atomically; returns false on any I/O error (the previous file stays intact).
bool write(const QString &path, const nlohmann::ordered_json &document, Style style);
bool writeBytes(const QString &path, const QByteArray &bytes);

QByteArray encode(const nlohmann::ordered_json &document, Style style);

} // namespace JsonFile
