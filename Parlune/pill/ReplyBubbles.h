#pragma once

#include <QString>

#include <optional>

// Cuts a streamed reply into chat bubbles: a bubble closes at a "[BREAK]" marker (any letter
// case, white space around it swallowed), or at a blank line once the open bubble holds 141
// user-perceived characters or more. A bubble that reaches maxBubbleLength without either closes
// there (at its last line break or space, when one is in its second half), so a reply without
// breaks never makes one huge bubble that is laid out again for every piece. A bubble that ends
// inside a code block closes the block, and the next one opens it again; a code block's closing
// line ends its bubble when text follows it, so that the text is a message of its own, as it is
// drawn outside the code. Pure; offsets are UTF-16.
class ReplyBubbles
{
public:
    static constexpr qsizetype blankLineSplitLength = 141;
    static constexpr qsizetype maxBubbleLength = 2000;

    void append(const QString &piece) { m_received += piece; }
    const QString &received() const { return m_received; }
    // The text of the open bubble so far.
    QString open() const { return m_received.mid(m_consumed); }

    // The raw text of the open bubble up to its next break, consuming it and the break; the
    // next bubble opens behind it. Nothing while the open bubble has no break yet.
    std::optional<QString> takeClosed();

    // What a finished bubble keeps: no pointing tags, no bubble or tutorial markers, double
    // spaces collapsed, trimmed. Markdown stays.
    static QString finalText(const QString &raw);

private:
    QString m_received;
    qsizetype m_consumed = 0;
};
