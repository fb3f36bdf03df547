#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Reads the ISO 8601 date-times that the tools accept from the model.
namespace IsoDateTime {
enum class Zone { Required, Optional };
enum class Fraction { Rejected, Allowed };

// "2026-05-12T19:00:00Z" or "…+01:00"; with Fraction::Allowed also "…:00.250Z" (a fraction only
// together with a zone); with Zone::Optional also "2026-05-12T19:00:00", read in the local zone.
// Anything else (a bare date, a time without seconds, an impossible date) is absent.
std::optional<QDateTime> parse(const QString &text, Zone zone, Fraction fraction);
} // namespace IsoDateTime
