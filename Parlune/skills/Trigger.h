#pragma once

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

enum class TriggerEvent { appBecameActive, windowTitleContains, scheduledFridayEvening };
enum class TriggerAction { pasteText, askClaude, openURL };

// One rule: when `event` happens (matching `matchPattern`), carry out `action` with `actionPayload`.
struct Trigger {
    QUuid id;
    QString name;
    TriggerEvent event = TriggerEvent::appBecameActive;
    QString matchPattern; // sought ignoring case; empty never matches
    TriggerAction action = TriggerAction::pasteText;
    QString actionPayload;
    bool enabled = false;

    // Raw values are matched exactly, letter case included.
    static QString toString(TriggerEvent event);
    static std::optional<TriggerEvent> eventFromString(const QString &text);
    static QString toString(TriggerAction action);
    static std::optional<TriggerAction> actionFromString(const QString &text);

    // Why an element of triggers.json is not a rule.
    struct DecodeError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    bool operator==(const Trigger &) const = default;
};

size_t qHash(const Trigger &trigger, size_t seed = 0);

// All seven keys are required, none may be null; other keys are ignored.
void to_json(nlohmann::ordered_json &json, const Trigger &trigger);
void from_json(const nlohmann::ordered_json &json, Trigger &trigger);
