/*
 * Turns cursor actions into their words and back; the reverse lookup compares against toString(),
 * so both directions share one spelling and case matters.
 */
#include "pill/CursorTag.h"

QString toString(CursorAction action)
{
    switch (action) {
    case CursorAction::Point: return QStringLiteral("point");
    case CursorAction::Click: return QStringLiteral("click");
    }
    return {};
}

std::optional<CursorAction> cursorActionFromString(const QString &raw)
{
    for (CursorAction action : {CursorAction::Point, CursorAction::Click}) {
        if (toString(action) == raw)
            return action;
    }
    return std::nullopt;
}
