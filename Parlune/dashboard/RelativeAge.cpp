/*
 * Expresses the distance between two moments in a single unit, dropping the remainder.
 */
#include "dashboard/RelativeAge.h"

#include <array>
#include <cstdlib>

QString RelativeAge::abbreviated(const QDateTime &when, const QDateTime &now)
{
    const qint64 seconds = when.secsTo(now);
    const qint64 magnitude = std::llabs(seconds);
    struct Unit {
        qint64 seconds;
        const char *singular;
        const char *plural;
    };
    // Must stay ordered from largest to smallest, since the first unit that fits ends the search.
    // Ten days are 864000 seconds: no year or month fits, one week does, so the result is "1 wk.
    // ago".
    static constexpr std::array<Unit, 7> units{{
        {365 * 86400, "yr.", "yr."},
        {30 * 86400, "mo.", "mo."},
        {7 * 86400, "wk.", "wk."},
        {86400, "day", "days"},
        {3600, "hr.", "hr."},
        {60, "min.", "min."},
        {1, "sec.", "sec."},
    }};
    // Stays when both moments fall within the same second, and then reads "in 0 sec."
    QString amount = QStringLiteral("0 sec.");
    for (const Unit &unit : units) {
        const qint64 count = magnitude / unit.seconds;
        if (count >= 1) {
            amount = QString::number(count) + QLatin1Char(' ')
                     + QString::fromLatin1(count == 1 ? unit.singular : unit.plural);
            break;
        }
    }
    // A moment not yet passed (a clock set back) reads as ahead, as the platform writes it.
    return seconds >= 0 && magnitude > 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}
