/*
 * Reads and writes single JSON fields of the chat records, turning malformed ones into a
 * DecodeError. The typed readers build on each other: a UUID or date is first fetched as a string,
 * which first demands the key, so the earliest failing check words the error.
 */
#include "pill/ChatCodec.h"

#include "platform/DateCodec.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace ChatCodec {

std::string uuidString(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string dateString(const QDateTime &date)
{
    return DateCodec::toIso8601(date).toStdString();
}

void requireObject(const nlohmann::ordered_json &value, const char *what)
{
    if (!value.is_object())
        throw DecodeError(QStringLiteral("%1 is not an object").arg(QLatin1String(what)));
}

// The reference points into `object` and is good only as long as that lives unchanged. A null
// value counts as present here; string() then refuses it by type.
const nlohmann::ordered_json &required(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw DecodeError(QStringLiteral("missing key \"%1\"").arg(QLatin1String(key)));
    return *it;
}

// Points into `object`. The caller still has to check the value's type.
const nlohmann::ordered_json *optional(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString string(const nlohmann::ordered_json &object, const char *key)
{
    const auto &value = required(object, key);
    if (!value.is_string())
        throw DecodeError(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return QString::fromStdString(value.get<std::string>());
}

QUuid uuidFromString(const QString &text, const char *key)
{
    // QUuid::fromString also reads a braced form and answers bad text with a null UUID, so the
    // shape is checked first. \z, unlike $, does not let a trailing newline through.
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch())
        throw DecodeError(QStringLiteral("\"%1\" is not a UUID: %2").arg(QLatin1String(key), text));
    return QUuid::fromString(text);
}

QUuid uuid(const nlohmann::ordered_json &object, const char *key)
{
    return uuidFromString(string(object, key), key);
}

// Drops the fraction and converts the offset: 10:00:00.900+02:00 becomes 08:00:00Z.
QDateTime date(const nlohmann::ordered_json &object, const char *key)
{
    const QString text = string(object, key);
    const auto parsed = DateCodec::fromIso8601(text);
    if (!parsed)
        throw DecodeError(QStringLiteral("\"%1\" is not an ISO-8601 date: %2").arg(QLatin1String(key), text));
    // The file keeps whole seconds, so memory does too: what was read equals what is written back.
    return QDateTime::fromSecsSinceEpoch(parsed->toSecsSinceEpoch(), QTimeZone::utc());
}

} // namespace ChatCodec
