#include "pill/ReplyBubbles.h"

#include "pill/PointTagParser.h"
#include "platform/Graphemes.h"

#include <QRegularExpression>

namespace {
const QRegularExpression &bubbleBreak()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\s*\[break\]\s*)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &paragraphBreak()
{
    static const QRegularExpression pattern(QStringLiteral("\n[ \t]*\n+"));
    return pattern;
}
} // namespace

std::optional<QString> ReplyBubbles::takeClosed()
{
    const QString window = open();
    QRegularExpressionMatch match = bubbleBreak().match(window);
    if (!match.hasMatch() && Graphemes::count(window) >= blankLineSplitLength)
        match = paragraphBreak().match(window);
    if (match.hasMatch() && match.capturedStart() <= maxBubbleLength) {
        m_consumed += match.capturedEnd();
        return window.left(match.capturedStart());
    }
    if (window.size() < maxBubbleLength)
        return std::nullopt;
    qsizetype cut = window.lastIndexOf(u'\n', maxBubbleLength - 1);
    if (cut < maxBubbleLength / 2)
        cut = window.lastIndexOf(u' ', maxBubbleLength - 1);
    if (cut >= maxBubbleLength / 2) {
        m_consumed += cut + 1;
        return window.left(cut);
    }
    cut = maxBubbleLength;
    if (window.at(cut - 1).isHighSurrogate())
        --cut;
    m_consumed += cut;
    return window.left(cut);
}

QString ReplyBubbles::finalText(const QString &raw)
{
    static const QRegularExpression tags(PointTagParser::pattern());
    static const QRegularExpression markers(QStringLiteral(R"(\[(?:break|tutorial_done)\])"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString text = raw;
    text.remove(tags);
    text.remove(markers);
    // A removed tag leaves its spaces on both sides.
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text.trimmed();
}
