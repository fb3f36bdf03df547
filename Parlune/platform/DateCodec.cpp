/*
 * Converts dates between QDateTime and the stored text and number forms. The dates it hands back
 * are in UTC, and text that does not parse comes back as nullopt, so a caller never receives an
 * invalid date from the two readers.
 */
#include "platform/DateCodec.h"

#include <QTimeZone>

#include <cmath>

namespace DateCodec {

namespace {
const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}
} // namespace

QString toIso8601(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> fromIso8601(const QString &text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

std::optional<QDateTime> fromIso8601Strict(const QString &text)
{
    // yyyy-MM-ddTHH:mm:ssZ, checked by hand: the logs read thousands of these at a time.
    static constexpr char shape[] = "dddd-dd-ddTdd:dd:ddZ";
    // The array's size counts the terminating NUL, so the text must have exactly 20 characters;
    // the loop below relies on both having the same length.
    if (text.size() != qsizetype(sizeof shape - 1))
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (shape[i] == 'd' ? (c < u'0' || c > u'9') : c != char16_t(shape[i]))
            return std::nullopt;
    }
    const auto number = [&text](qsizetype from, qsizetype length) {
        int value = 0;
        for (qsizetype i = from; i < from + length; ++i)
            value = value * 10 + (text[i].unicode() - u'0');
        return value;
    };
    // The shape only proves that digits stand where they should: "2026-02-30T10:00:00Z" gets this
    // far and is turned away by isValid().
    const QDate day(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, QTimeZone::utc());
}

double toReferenceSeconds(const QDateTime &date)
{
    return static_cast<double>(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounded, not cut off: a product that lands a hair under a whole millisecond would otherwise
    // lose one on the way back.
    return referenceDate().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

} // namespace DateCodec
