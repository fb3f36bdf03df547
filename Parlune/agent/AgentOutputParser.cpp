#include "agent/AgentOutputParser.h"

#include "platform/Graphemes.h"

namespace {
const QString kOpenTag = QStringLiteral("<NEXT_ACTIONS>");
const QString kCloseTag = QStringLiteral("</NEXT_ACTIONS>");
const QString kTitleMarker = QStringLiteral("TASK_TITLE:");

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

qsizetype find(const QString &text, const QString &needle, qsizetype from = 0)
{
    return text.indexOf(needle, from, Qt::CaseInsensitive);
}
} // namespace

AgentOutputParser::Result AgentOutputParser::parse(const QString &reply)
{
    Result result;
    QString text = reply;

    const qsizetype open = find(text, kOpenTag);
    if (open >= 0) {
        const qsizetype contentStart = open + kOpenTag.size();
        qsizetype contentEnd = find(text, kCloseTag, contentStart);
        qsizetype removeEnd = contentEnd >= 0 ? contentEnd + kCloseTag.size() : -1;
        if (contentEnd < 0) {
            // An unclosed block runs to the title line, or to the end.
            contentEnd = find(text, kTitleMarker, contentStart);
            if (contentEnd < 0)
                contentEnd = text.size();
            removeEnd = contentEnd;
        }
        result.suggestedActions = parseBullets(text.mid(contentStart, contentEnd - contentStart));
        text.remove(open, removeEnd - open);
    }

    const qsizetype marker = find(text, kTitleMarker);
    if (marker >= 0) {
        const qsizetype valueStart = marker + kTitleMarker.size();
        qsizetype lineEnd = valueStart;
        while (lineEnd < text.size() && !isLineBreak(text.at(lineEnd)))
            ++lineEnd;
        const QString title = text.mid(valueStart, lineEnd - valueStart).trimmed();
        if (!title.isEmpty())
            result.taskTitle = title;
        text.remove(marker, lineEnd - marker);
    }

    result.userFacingText = text.trimmed();
    return result;
}

QStringList AgentOutputParser::parseBullets(const QString &content)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= content.size(); ++i) {
        if (i == content.size() || isLineBreak(content.at(i))) {
            if (i > start)
                pieces.append(content.mid(start, i - start));
            start = i + 1;
        }
    }

    QStringList actions;
    for (const QString &piece : std::as_const(pieces)) {
        if (actions.size() == maxActions)
            break;
        QString action = piece.trimmed();
        for (const QString &prefix : {QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("\u2022 ")}) {
            if (action.startsWith(prefix)) {
                action.remove(0, prefix.size());
                break;
            }
        }
        action = action.trimmed();
        if (action.isEmpty())
            continue;
        if (Graphemes::count(action) > maxActionLength)
            action = Graphemes::left(action, maxActionLength) + QStringLiteral("\u2026");
        actions.append(action);
    }
    return actions;
}
