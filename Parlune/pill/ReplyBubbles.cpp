#include "pill/ReplyBubbles.h"

#include "pill/CodeFence.h"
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

// Where the first code block that text follows ends (behind its closing line), once that text
// has begun; none while nothing but white space follows, or what follows may still become a
// bubble break.
std::optional<qsizetype> codeBubbleEnd(const QString &window)
{
    static const QString breakMarker = QStringLiteral("[break]");
    for (const CodeFence::Block &block : CodeFence::blocks(window)) {
        if (!block.closed)
            return std::nullopt;
        qsizetype next = block.end;
        while (next < window.size() && window.at(next).isSpace())
            ++next;
        if (next == window.size())
            return std::nullopt;
        const QStringView rest = QStringView(window).sliced(next);
        if (rest.size() < breakMarker.size() && breakMarker.startsWith(rest, Qt::CaseInsensitive))
            return std::nullopt;
        return block.end;
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> ReplyBubbles::takeClosed()
{
    const QString window = open();
    QRegularExpressionMatch match = bubbleBreak().match(window);
    if (!match.hasMatch() && Graphemes::count(window) >= blankLineSplitLength) {
        // A blank line inside a code block is part of the code, not the end of a bubble.
        const QList<CodeFence::Block> fences = CodeFence::blocks(window);
        QRegularExpressionMatchIterator blankLines = paragraphBreak().globalMatch(window);
        while (blankLines.hasNext()) {
            QRegularExpressionMatch blank = blankLines.next();
            if (!CodeFence::blockAt(fences, blank.capturedStart())) {
                match = blank;
                break;
            }
        }
    }
    if (const std::optional<qsizetype> end = codeBubbleEnd(window);
        end && (!match.hasMatch() || *end < match.capturedStart()) && *end <= maxBubbleLength) {
        // The code's bubble ends at its closing line; what follows opens the next one.
        qsizetype next = *end;
        while (window.at(next).isSpace())
            ++next;
        m_consumed += next;
        return window.left(*end);
    }
    if (match.hasMatch() && match.capturedStart() <= maxBubbleLength) {
        QString closed = window.left(match.capturedStart());
        // A break inside a code block (the model keeps its bubbles short, code too): this bubble
        // closes the block and the next one opens it again, so that the block's closing line
        // closes it there instead of opening a new one over the text after it.
        const QList<CodeFence::Block> fences = CodeFence::blocks(window);
        if (const CodeFence::Block *block = CodeFence::blockAt(fences, match.capturedStart());
            block && match.capturedStart() > block->start) {
            closed += u'\n' + block->fence;
            m_received.insert(m_consumed + match.capturedEnd(), block->fence + u'\n');
        }
        m_consumed += match.capturedEnd();
        return closed;
    }
    if (window.size() < maxBubbleLength)
        return std::nullopt;
    qsizetype cut = window.lastIndexOf(u'\n', maxBubbleLength - 1);
    if (cut < maxBubbleLength / 2)
        cut = window.lastIndexOf(u' ', maxBubbleLength - 1);
    qsizetype next = cut + 1;
    if (cut < maxBubbleLength / 2) {
        cut = maxBubbleLength;
        if (window.at(cut - 1).isHighSurrogate())
            --cut;
        next = cut;
    }
    QString closed = window.left(cut);
    // Cut inside a code block: this bubble closes the block and the next one opens it again, so
    // that neither shows its code as text nor the text after it as code.
    const QList<CodeFence::Block> fences = CodeFence::blocks(window);
    if (const CodeFence::Block *block = CodeFence::blockAt(fences, cut); block && cut >= block->codeStart) {
        closed += u'\n' + block->fence;
        m_received.insert(m_consumed + next, block->fence + u'\n');
    }
    m_consumed += next;
    return closed;
}

QString ReplyBubbles::finalText(const QString &raw)
{
    static const QRegularExpression tags(PointTagParser::pattern());
    static const QRegularExpression markers(QStringLiteral(R"(\[(?:break|tutorial_done)\])"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString text = raw;
    text.remove(tags);
    text.remove(markers);
    // A removed tag leaves its spaces on both sides; a code block's indentation stays.
    const QList<CodeFence::Block> fences = CodeFence::blocks(text);
    QString collapsed;
    collapsed.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u' ' && collapsed.endsWith(u' ') && !CodeFence::blockAt(fences, i))
            continue;
        collapsed += text[i];
    }
    return collapsed.trimmed();
}
