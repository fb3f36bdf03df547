#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <stdexcept>

// The JSON pieces shared by the chat records of conversations.json.
namespace ChatCodec {

// A record that does not decode; it makes the whole conversations file unreadable.
class DecodeError : public std::runtime_error
{
public:
    explicit DecodeError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Upper-case 8-4-4-4-12.
std::string uuidString(const QUuid &id);
// Whole-second UTC ending in Z.
std::string dateString(const QDateTime &date);

// Each throws DecodeError naming the key when it is missing or malformed.
const nlohmann::ordered_json &required(const nlohmann::ordered_json &object, const char *key);
QString string(const nlohmann::ordered_json &object, const char *key);
// Either case, strictly 8-4-4-4-12 without braces.
QUuid uuid(const nlohmann::ordered_json &object, const char *key);
QUuid uuidFromString(const QString &text, const char *key);
// Any ISO-8601 date-time (fractions and offsets included), read to the whole second in UTC.
QDateTime date(const nlohmann::ordered_json &object, const char *key);

// The key's value when present and not null.
const nlohmann::ordered_json *optional(const nlohmann::ordered_json &object, const char *key);
void requireObject(const nlohmann::ordered_json &value, const char *what);

} // namespace ChatCodec
