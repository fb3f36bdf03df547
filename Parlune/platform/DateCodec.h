#pragma once

#include <QDateTime>
#include <optional>

// The two date forms the stored files use.
namespace DateCodec {
// ISO-8601 in UTC without fractional seconds, e.g. "2026-12-12T18:21:19Z".
QString toIso8601(const QDateTime &date);
// Accepts the form above, with or without fractional seconds or an offset.
std::optional<QDateTime> fromIso8601(const QString &text);
// Only the form toIso8601 writes: whole seconds and a trailing Z. For files whose readers must
// reject anything else (a fractional second or an offset makes the record unreadable).
std::optional<QDateTime> fromIso8601Strict(const QString &text);

// Seconds since 2001-01-01 00:00:00 UTC, with the fractional part.
double toReferenceSeconds(const QDateTime &date);
QDateTime fromReferenceSeconds(double seconds);
} // namespace DateCodec
