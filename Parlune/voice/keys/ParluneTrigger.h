#pragma once

#include <QList>
#include <QString>

#include <optional>

// The gesture of an action, as the dashboard's list of bindings labels it.
enum class ParluneTrigger { Tap, Hold };

QList<ParluneTrigger> allParluneTriggers();
QString toString(ParluneTrigger trigger);
std::optional<ParluneTrigger> parluneTriggerFromString(const QString &raw);
