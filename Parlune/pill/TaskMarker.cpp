#include "pill/TaskMarker.h"

#include <QRegularExpression>

TaskMarker::Parsed TaskMarker::parse(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\[\[TASK:([0-9A-Fa-f-]{36})\]\])"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {text, std::nullopt};
    // The first marker names the report; none of them is ever shown.
    QString display = text;
    display.remove(pattern);
    const QUuid id = QUuid::fromString(match.captured(1));
    return {display.trimmed(), id.isNull() ? std::nullopt : std::optional(id)};
}
