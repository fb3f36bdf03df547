#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Plain UTF-8 text files that the user may also edit by hand.
namespace TextFile {
// The file's text; nothing when it is missing, unreadable or not valid UTF-8.
std::optional<QString> readUtf8(const QString &path);
// The bytes as UTF-8; nothing when they are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes);
// Writes atomically, 0600. False on any I/O error, with its description in `error`; the
// previous file then stays intact.
bool writeUtf8(const QString &path, const QString &text, QString *error = nullptr);
} // namespace TextFile
