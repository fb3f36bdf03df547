#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>

// Reading and writing the JSON files the stores keep under Application Support.
//
// Writes are atomic (QSaveFile) and leave files 0600. A file that exists but cannot be decoded
// is never overwritten silently: it is renamed to "<name>.corrupt-<yyyyMMdd-HHmmss>" and logged,
// and the caller starts empty as if there were no file.
namespace JsonFile {

enum class Style {
    PrettySorted, // two-space indentation, keys sorted
    Compact,      // one line, keys in insertion order
    // One line, keys sorted at every level, "/" written as "\/": the lines of the *.jsonl logs.
    JsonLine,
};

// The parsed document, or nothing when the file is missing, unreadable or was set aside.
std::optional<nlohmann::ordered_json> read(const QString &path);

// Moves a file whose contents could not be decoded out of the way. Returns the new path,
// or an empty string when the file could not be moved (it is then left as it was).
QString setAside(const QString &path, const QString &reason);

// Writes atomically; returns false on any I/O error (the previous file stays intact).
bool write(const QString &path, const nlohmann::ordered_json &document, Style style);
bool writeBytes(const QString &path, const QByteArray &bytes);

// Appends one JSON line (for the *.jsonl logs).
bool appendLine(const QString &path, const nlohmann::ordered_json &document);

QByteArray encode(const nlohmann::ordered_json &document, Style style);

} // namespace JsonFile
