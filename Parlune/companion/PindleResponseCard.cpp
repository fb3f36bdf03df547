/*
 * Translates card sources, accent themes and suggested actions to and from JSON. Two tables pair
 * each enum value with its raw text and two templates search them in either direction, so encoding
 * and decoding share the same spellings. The to_json and from_json overloads are found by the JSON
 * library through argument-dependent lookup, and decoding turns a failed search into an exception.
 */
#include "companion/PindleResponseCard.h"

#include <array>
#include <utility>

namespace {
// A new enumerator needs a row here and a larger array size; without one it encodes as empty text
// and cannot be decoded.
const std::array<std::pair<PindleResponseCard::Source, const char *>, 3> kSources{{
    {PindleResponseCard::Source::Agent, "agent"},
    {PindleResponseCard::Source::User, "user"},
    {PindleResponseCard::Source::System, "system"},
}};
const std::array<std::pair<PindleAccentTheme, const char *>, 6> kThemes{{
    {PindleAccentTheme::Blue, "blue"},
    {PindleAccentTheme::Green, "green"},
    {PindleAccentTheme::Orange, "orange"},
    {PindleAccentTheme::Purple, "purple"},
    {PindleAccentTheme::Pink, "pink"},
    {PindleAccentTheme::Teal, "teal"},
}};

// A value with no row gives a null string, not an error.
template<typename Table, typename Value>
QString rawValue(const Table &table, Value value)
{
    for (const auto &[candidate, raw] : table) {
        if (candidate == value)
            return QString::fromLatin1(raw);
    }
    return {};
}

// The comparison is exact and case-sensitive: "blue" gives Blue, while "Blue" gives nothing.
template<typename Value, typename Table>
std::optional<Value> fromRaw(const Table &table, const QString &text)
{
    for (const auto &[candidate, raw] : table) {
        if (text == QLatin1String(raw))
            return candidate;
    }
    return std::nullopt;
}

// at() throws on an absent key and get() on a value that is not a string, so no default slips in.
std::string requiredString(const nlohmann::json &json, const char *key)
{
    return json.at(key).get<std::string>();
}
} // namespace

QString PindleResponseCard::toString(Source source)
{
    return rawValue(kSources, source);
}

std::optional<PindleResponseCard::Source> PindleResponseCard::sourceFromString(const QString &raw)
{
    return fromRaw<Source>(kSources, raw);
}

QString toString(PindleAccentTheme theme)
{
    return rawValue(kThemes, theme);
}

std::optional<PindleAccentTheme> pindleAccentThemeFromString(const QString &raw)
{
    return fromRaw<PindleAccentTheme>(kThemes, raw);
}

void to_json(nlohmann::json &json, const PindleResponseCard::SuggestedAction &action)
{
    json = nlohmann::json::object();
    json["label"] = action.label.toStdString();
    json["prompt"] = action.prompt.toStdString();
}

void from_json(const nlohmann::json &json, PindleResponseCard::SuggestedAction &action)
{
    action.label = QString::fromStdString(requiredString(json, "label"));
    action.prompt = QString::fromStdString(requiredString(json, "prompt"));
}

void to_json(nlohmann::json &json, PindleResponseCard::Source source)
{
    json = PindleResponseCard::toString(source).toStdString();
}

void from_json(const nlohmann::json &json, PindleResponseCard::Source &source)
{
    const auto parsed = PindleResponseCard::sourceFromString(QString::fromStdString(json.get<std::string>()));
    if (!parsed)
        throw nlohmann::json::other_error::create(501, "unknown response card source", &json);
    // Assigned after the check, so a throw leaves the caller's value as it was.
    source = *parsed;
}

void to_json(nlohmann::json &json, PindleAccentTheme theme)
{
    json = toString(theme).toStdString();
}

void from_json(const nlohmann::json &json, PindleAccentTheme &theme)
{
    const auto parsed = pindleAccentThemeFromString(QString::fromStdString(json.get<std::string>()));
    if (!parsed)
        throw nlohmann::json::other_error::create(501, "unknown accent theme", &json);
    theme = *parsed;
}
