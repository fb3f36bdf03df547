/*
 * Gives each action a fixed text name and reads it back by comparing against those same names, so
 * both directions share one table.
 */
#include "voice/keys/ParluneAction.h"

QList<ParluneAction> allParluneActions()
{
    return {ParluneAction::Chat, ParluneAction::Dictate, ParluneAction::OpenDashboard, ParluneAction::AiResponse};
}

QString toString(ParluneAction action)
{
    switch (action) {
    case ParluneAction::Chat: return QStringLiteral("chat");
    case ParluneAction::Dictate: return QStringLiteral("dictate");
    case ParluneAction::OpenDashboard: return QStringLiteral("openDashboard");
    case ParluneAction::AiResponse: return QStringLiteral("aiResponse");
    }
    return {};
}

// The match is exact, case included: "Chat" yields nothing. Only actions in allParluneActions can
// be found.
std::optional<ParluneAction> parluneActionFromString(const QString &raw)
{
    for (ParluneAction action : allParluneActions()) {
        if (toString(action) == raw)
            return action;
    }
    return std::nullopt;
}
