/*
 * Converts the two triggers to and from "tap" and "hold"; text matching neither name exactly, such
 * as "Tap", parses to nothing.
 */
#include "voice/keys/ParluneTrigger.h"

QList<ParluneTrigger> allParluneTriggers()
{
    return {ParluneTrigger::Tap, ParluneTrigger::Hold};
}

QString toString(ParluneTrigger trigger)
{
    return trigger == ParluneTrigger::Tap ? QStringLiteral("tap") : QStringLiteral("hold");
}

std::optional<ParluneTrigger> parluneTriggerFromString(const QString &raw)
{
    for (ParluneTrigger trigger : allParluneTriggers()) {
        if (toString(trigger) == raw)
            return trigger;
    }
    return std::nullopt;
}
