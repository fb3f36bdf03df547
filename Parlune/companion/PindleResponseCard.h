#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A response with its source, text, optional context title and suggested follow-ups.
struct PindleResponseCard {
    enum class Source { Agent, User, System };

    struct SuggestedAction {
        QString label;
        QString prompt;
        bool operator==(const SuggestedAction &) const = default;
    };

    Source source = Source::Agent;
    QString rawText;
    std::optional<QString> contextTitle;
    QList<SuggestedAction> suggestedActions;

    bool operator==(const PindleResponseCard &) const = default;

    static QString toString(Source source);
    static std::optional<Source> sourceFromString(const QString &raw);
};

// One of six accent colours.
enum class PindleAccentTheme { Blue, Green, Orange, Purple, Pink, Teal };
QString toString(PindleAccentTheme theme);
// Exactly one of the raw values, else nothing.
std::optional<PindleAccentTheme> pindleAccentThemeFromString(const QString &raw);

// JSON forms: a suggested action is {"label", "prompt"}; a source and a theme are their raw
// value. Decoding throws nlohmann::json::exception on a missing key, a wrong type or an
// unknown raw value.
void to_json(nlohmann::json &json, const PindleResponseCard::SuggestedAction &action);
void from_json(const nlohmann::json &json, PindleResponseCard::SuggestedAction &action);
void to_json(nlohmann::json &json, PindleResponseCard::Source source);
void from_json(const nlohmann::json &json, PindleResponseCard::Source &source);
void to_json(nlohmann::json &json, PindleAccentTheme theme);
void from_json(const nlohmann::json &json, PindleAccentTheme &theme);
