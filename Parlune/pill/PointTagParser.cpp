/*
 * Turns tags in reply text into CursorTag values by running one regular expression over it and
 * converting the captured groups. A match is dropped if its action or a coordinate doesn't
 * convert; a failed screen index costs only the index. Each tag keeps its range in the original
 * text.
 */
#include "pill/PointTagParser.h"

#include <QRegularExpression>

#include <cmath>

namespace PointTagParser {

namespace {
std::optional<double> finiteNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
} // namespace

QString pattern()
{
    // The first optional field is always the label: "[POINT:10,20:3]" has label "3" and no screen
    // index, while "[POINT:10,20::3]" has an empty label and index 3.
    return QStringLiteral(R"(\[(POINT|CLICK):(-?\d+(?:\.\d+)?),\s*(-?\d+(?:\.\d+)?)(?::([^\]:]*))?(?::(\d+))?\])");
}

QList<CursorTag> extract(const QString &text)
{
    const QRegularExpression expression(pattern(), QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid())
        return {};
    QList<CursorTag> tags;
    for (auto it = expression.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto action = cursorActionFromString(match.captured(1).toLower());
        const auto x = finiteNumber(match.captured(2));
        const auto y = finiteNumber(match.captured(3));
        if (!action || !x || !y)
            continue;
        CursorTag tag;
        tag.action = *action;
        tag.x = *x;
        tag.y = *y;
        // A start of -1 means the group took no part in the match, which keeps an absent label
        // distinct from an empty one.
        if (match.capturedStart(4) >= 0)
            tag.label = match.captured(4);
        if (match.capturedStart(5) >= 0 && match.capturedLength(5) > 0) {
            bool ok = false;
            const qint64 index = match.captured(5).toLongLong(&ok);
            if (ok)
                tag.screenIndex = index;
        }
        tag.range = {match.capturedStart(0), match.capturedLength(0)};
        tags.append(tag);
    }
    return tags;
}

} // namespace PointTagParser
