#include "skills/Trigger.h"

#include <QHashFunctions>
#include <QRegularExpression>

namespace {

const std::pair<TriggerEvent, const char *> eventNames[] = {
    {TriggerEvent::appBecameActive, "appBecameActive"},
    {TriggerEvent::windowTitleContains, "windowTitleContains"},
    {TriggerEvent::scheduledFridayEvening, "scheduledFridayEvening"},
};
const std::pair<TriggerAction, const char *> actionNames[] = {
    {TriggerAction::pasteText, "pasteText"},
    {TriggerAction::askClaude, "askClaude"},
    {TriggerAction::openURL, "openURL"},
};

template<typename E, size_t N>
QString nameOf(const std::pair<E, const char *> (&names)[N], E value)
{
    for (const auto &[candidate, name] : names) {
        if (candidate == value)
            return QString::fromLatin1(name);
    }
    return {};
}

// Raw values match exactly, letter case included.
template<typename E, size_t N>
std::optional<E> valueOf(const std::pair<E, const char *> (&names)[N], const QString &text)
{
    for (const auto &[value, name] : names) {
        if (text == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

QString stringField(const nlohmann::ordered_json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw Trigger::DecodeError(std::string("\"") + key + "\" is missing or not a string");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString Trigger::toString(TriggerEvent event)
{
    return nameOf(eventNames, event);
}

std::optional<TriggerEvent> Trigger::eventFromString(const QString &text)
{
    return valueOf(eventNames, text);
}

QString Trigger::toString(TriggerAction action)
{
    return nameOf(actionNames, action);
}

std::optional<TriggerAction> Trigger::actionFromString(const QString &text)
{
    return valueOf(actionNames, text);
}

size_t qHash(const Trigger &trigger, size_t seed)
{
    return qHashMulti(seed, trigger.id, trigger.name, Trigger::toString(trigger.event), trigger.matchPattern,
                      Trigger::toString(trigger.action), trigger.actionPayload, trigger.enabled);
}

void to_json(nlohmann::ordered_json &json, const Trigger &trigger)
{
    json = nlohmann::ordered_json{
        {"id", trigger.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
        {"name", trigger.name.toStdString()},
        {"event", Trigger::toString(trigger.event).toStdString()},
        {"matchPattern", trigger.matchPattern.toStdString()},
        {"action", Trigger::toString(trigger.action).toStdString()},
        {"actionPayload", trigger.actionPayload.toStdString()},
        {"enabled", trigger.enabled},
    };
}

void from_json(const nlohmann::ordered_json &json, Trigger &trigger)
{
    if (!json.is_object())
        throw Trigger::DecodeError("a rule is not an object");
    static const QRegularExpression canonicalUuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString idText = stringField(json, "id");
    if (!canonicalUuid.match(idText).hasMatch())
        throw Trigger::DecodeError("\"id\" is not a UUID");
    Trigger decoded;
    decoded.id = QUuid::fromString(idText);
    decoded.name = stringField(json, "name");
    const std::optional<TriggerEvent> event = Trigger::eventFromString(stringField(json, "event"));
    if (!event)
        throw Trigger::DecodeError("\"event\" is not a known event");
    decoded.event = *event;
    decoded.matchPattern = stringField(json, "matchPattern");
    const std::optional<TriggerAction> action = Trigger::actionFromString(stringField(json, "action"));
    if (!action)
        throw Trigger::DecodeError("\"action\" is not a known action");
    decoded.action = *action;
    decoded.actionPayload = stringField(json, "actionPayload");
    const auto enabled = json.find("enabled");
    if (enabled == json.end() || !enabled->is_boolean())
        throw Trigger::DecodeError("\"enabled\" is missing or not a boolean");
    decoded.enabled = enabled->get<bool>();
    trigger = std::move(decoded);
}
