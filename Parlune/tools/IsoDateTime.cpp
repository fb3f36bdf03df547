/*
 * Turns one fixed shape of ISO 8601 text into a QDateTime, or into nothing. A pattern checks the
 * form, then QDate, QTime and the offset limits check the values, and the zone part decides
 * between local time and a fixed offset.
 */
#include "tools/IsoDateTime.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace IsoDateTime {
std::optional<QDateTime> parse(const QString &text, Zone zone, Fraction fraction)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})?$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // A group that took no part in the match has length 0, so absent parts need no other test.
    const bool hasFraction = match.capturedLength(7) > 0;
    const bool hasZone = match.capturedLength(8) > 0;
    if (!hasZone && zone == Zone::Required)
        return std::nullopt;
    if (hasFraction && (fraction == Fraction::Rejected || !hasZone))
        return std::nullopt;

    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int milliseconds = 0;
    // Cut or padded to three digits: ".5" becomes 500 and ".123456" becomes 123.
    if (hasFraction)
        milliseconds = QStringView(match.captured(7)).left(3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    if (!hasZone) {
        const QDateTime local(date, time, Qt::LocalTime);
        // A wall-clock time that the local zone skips (a spring-forward gap) names no instant.
        if (!local.isValid() || local.time() != time)
            return std::nullopt;
        return local;
    }
    const QString designator = match.captured(8);
    int offset = 0;
    if (designator != QStringLiteral("Z")) {
        const int hours = designator.mid(1, 2).toInt();
        const int minutes = designator.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC: "-07:30" gives (7 * 60 + 30) * 60 * -1 = -27000.
        offset = (hours * 60 + minutes) * 60 * (designator.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime instant(date, time, QTimeZone(offset));
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}
} // namespace IsoDateTime
