/*
 * Turns a reply's Markdown into escaped rich text or bare words. Fenced blocks are cut out and
 * written as code; the text around them goes through a recursive reader that hands each possible
 * mark to a handler and continues from the index it returns. A handler either consumes a construct
 * whose closing mark it found, or writes characters as typed and moves past them. One search
 * budget is shared by the whole conversion, nested readings included.
 */
#include "pill/BubbleMarkup.h"

#include "pill/CodeFence.h"

#include "platform/MailtoLink.h"

namespace {

// Quotes are escaped too, because the result also goes inside href="…". Dropping the carriage
// return makes a CRLF pair a single line break.
void appendEscaped(QString &out, QChar c)
{
    switch (c.unicode()) {
    case u'&': out += QStringLiteral("&amp;"); break;
    case u'<': out += QStringLiteral("&lt;"); break;
    case u'>': out += QStringLiteral("&gt;"); break;
    case u'"': out += QStringLiteral("&quot;"); break;
    case u'\n': out += QStringLiteral("<br/>"); break;
    case u'\r': break;
    default: out += c;
    }
}

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        appendEscaped(out, c);
    return out;
}

// Both tests are needed: Unicode files characters such as $, +, <, ` and ~ under symbols, not
// punctuation.
bool isAsciiPunctuation(QChar c)
{
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

// Positions outside the text count as space, so a run of marks at the very end cannot open
// emphasis.
bool isSpaceAt(QStringView s, qsizetype i)
{
    return i < 0 || i >= s.size() || s[i].isSpace();
}

bool isWordAt(QStringView s, qsizetype i)
{
    return i >= 0 && i < s.size() && s[i].isLetterOrNumber();
}

// Length of the run of equal characters that starts at `i`.
qsizetype runLength(QStringView s, qsizetype i)
{
    qsizetype n = 0;
    while (i + n < s.size() && s[i + n] == s[i])
        ++n;
    return n;
}

// How many characters the searches for closing marks may look at in one bubble, in all. Every
// opening mark searches ahead, so hostile text (thousands of unclosed "[" or nested "*") would
// otherwise cost the square of its length; once spent, further marks stay as typed.
struct Budget {
    qsizetype left;

    // Nothing refills the count, so once it is below zero each later call fails too.
    bool spend(qsizetype n = 1)
    {
        left -= n;
        return left >= 0;
    }
};

// The end of a code span opened by `n` backticks at `i`, or -1.
qsizetype codeSpanClose(QStringView s, qsizetype i, qsizetype n, Budget &budget)
{
    qsizetype j = i + n;
    while (j < s.size()) {
        if (!budget.spend())
            return -1;
        if (s[j] == u'`') {
            // Only a run of exactly `n` closes. In ``a`b`` the single backtick at index 3 is
            // stepped over as a whole and the result is 5.
            const qsizetype m = runLength(s, j);
            if (m == n)
                return j;
            j += m;
        } else {
            ++j;
        }
    }
    return -1;
}

// Skips what a delimiter search must not look into: escapes and code spans. Returns the next index.
qsizetype skipOpaque(QStringView s, qsizetype j, Budget &budget)
{
    // An escaped bracket or mark closes nothing. A backslash at the very end has nothing to escape
    // and is treated as an ordinary character.
    if (s[j] == u'\\' && j + 1 < s.size())
        return j + 2;
    if (s[j] == u'`') {
        const qsizetype n = runLength(s, j);
        const qsizetype close = codeSpanClose(s, j, n, budget);
        // An unclosed run is passed over whole, so its tail is not tried as a shorter opening.
        return close < 0 ? j + n : close + n;
    }
    return j;
}

// Index after the bracket that closes the one at `open` (nesting counted), or -1.
qsizetype matching(QStringView s, qsizetype open, QChar opening, QChar closing, Budget &budget)
{
    // The scan starts on the opening bracket itself, which brings the depth to 1. For "[a[b]c]("
    // the inner pair goes to 2 and back, and the result is 7, the index of "(".
    int depth = 0;
    for (qsizetype j = open; j < s.size();) {
        if (!budget.spend())
            return -1;
        const qsizetype skipped = skipOpaque(s, j, budget);
        if (skipped != j) {
            j = skipped;
            continue;
        }
        if (s[j] == opening)
            ++depth;
        else if (s[j] == closing && --depth == 0)
            return j + 1;
        ++j;
    }
    return -1;
}

// Links and mail addresses as they are handed on: a mailto: link keeps only its address, subject,
// body and cc.
QUrl handedOn(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return MailtoLink::rebuilt(url);
    return url;
}

// Reads one source text into either form. The budget is 16 looks per character plus 4096, so 1000
// characters may spend 20096. Both forms take the same path through the text and differ only in
// what they write.
class Converter
{
public:
    // `wordsOnly`: the same reading, written as the words alone, without marks or tags.
    Converter(QStringView source, bool wordsOnly)
        : s(source)
        , budget{16 * source.size() + 4096}
        , plain(wordsOnly)
    {
    }

    void put(QString &out, QChar c) const
    {
        if (plain)
            out += c;
        else
            appendEscaped(out, c);
    }
    QString text(QStringView part) const { return plain ? part.toString() : escaped(part); }
    QString openTag(const QString &tag) const { return plain ? QString() : u'<' + tag + u'>'; }
    QString closeTag(const QString &tag) const { return plain ? QString() : QStringLiteral("</") + tag + u'>'; }
    QString code(QStringView part) const { return openTag(QStringLiteral("code")) + text(part) + closeTag(QStringLiteral("code")); }

    // Reads [begin, end) and returns its output. `links` is false inside a link's own text, so
    // anchors never nest. Each branch moves `i` forward, which is what ends the loop.
    QString inlines(qsizetype begin, qsizetype end, bool links)
    {
        QString out;
        qsizetype i = begin;
        while (i < end) {
            const QChar c = s[i];
            // The backslash is dropped only before ASCII punctuation; in "C:\dir" it stays.
            if (c == u'\\' && i + 1 < end && isAsciiPunctuation(s[i + 1])) {
                put(out, s[i + 1]);
                i += 2;
            } else if (c == u'`') {
                i = codeSpan(out, i, end);
            } else if (c == u'[' || (c == u'!' && i + 1 < end && s[i + 1] == u'[')) {
                i = link(out, i, end, links);
            } else if (c == u'<') {
                i = autolink(out, i, end, links);
            } else if (c == u'*' || c == u'_' || c == u'~') {
                i = emphasis(out, i, end, links);
            } else {
                put(out, c);
                ++i;
            }
        }
        return out;
    }

private:
    qsizetype codeSpan(QString &out, qsizetype i, qsizetype end)
    {
        const qsizetype n = runLength(s, i);
        // Searching only up to `end` keeps a span from running out of the link text or emphasis
        // around it.
        const qsizetype close = codeSpanClose(s.first(end), i, n, budget);
        if (close < 0) {
            out += text(s.sliced(i, n));
            return i + n;
        }
        QStringView span = s.sliced(i + n, close - i - n);
        // One space is taken off each side, so that a span can begin or end with a backtick of its
        // own. A span of nothing but spaces is kept whole.
        if (span.size() >= 2 && span.startsWith(u' ') && span.endsWith(u' ') && !span.trimmed().isEmpty())
            span = span.sliced(1, span.size() - 2);
        out += code(span);
        return close + n;
    }

    // [text](target) and ![alt](source). Images and links to other schemes stay as typed.
    qsizetype link(QString &out, qsizetype i, qsizetype end, bool links)
    {
        const bool image = s[i] == u'!';
        const qsizetype open = image ? i + 1 : i;
        const QStringView scope = s.first(end);
        // The result is just past the "]", so the "(" must follow there directly.
        const qsizetype textEnd = matching(scope, open, u'[', u']', budget);
        if (textEnd < 0 || textEnd >= end || s[textEnd] != u'(') {
            // Only the first character is written as text; the rest is read again, so marks after
            // an unclosed bracket still work.
            put(out, s[i]);
            return i + 1;
        }
        const qsizetype targetEnd = matching(scope, textEnd, u'(', u')', budget);
        if (targetEnd < 0) {
            put(out, s[i]);
            return i + 1;
        }
        // `targetEnd` is past the ")", so the length subtracts 2 to leave out both parentheses.
        const QString target = destination(s.sliced(textEnd + 1, targetEnd - textEnd - 2));
        const QUrl url = handedOn(QUrl(target, QUrl::StrictMode));
        // The refused construct is written whole and skipped. Going on after the "!" instead would
        // let the "[alt](source)" part of an image become a link.
        if (image || !links || target.isEmpty() || !BubbleMarkup::isOpenable(url)) {
            out += text(s.sliced(i, targetEnd - i));
            return targetEnd;
        }
        if (plain)
            out += inlines(open + 1, textEnd - 1, false);
        else
            out += QStringLiteral("<a href=\"") + escaped(url.toString(QUrl::FullyEncoded)) + QStringLiteral("\">")
                + inlines(open + 1, textEnd - 1, false) + QStringLiteral("</a>");
        return targetEnd;
    }

    // The link destination without its optional title and angle brackets.
    static QString destination(QStringView inside)
    {
        QStringView d = inside.trimmed();
        // An opening angle bracket without its partner gives an empty target, which link()
        // refuses.
        if (d.startsWith(u'<')) {
            const qsizetype close = d.indexOf(u'>');
            return close < 0 ? QString() : d.sliced(1, close - 1).toString();
        }
        // Cuts at the first space, so that page "Title" gives page.
        for (qsizetype j = 0; j < d.size(); ++j) {
            if (d[j].isSpace())
                return d.first(j).toString();
        }
        return d.toString();
    }

    // <scheme:target>; anything else that starts with "<" is text.
    qsizetype autolink(QString &out, qsizetype i, qsizetype end, bool links)
    {
        qsizetype j = i + 1;
        // Stopping at a space or another "<" ends the search early for text such as "a < b".
        while (j < end && s[j] != u'>' && s[j] != u'<' && !s[j].isSpace() && budget.spend())
            ++j;
        if (j < end && s[j] == u'>' && j > i + 1) {
            const QString target = s.sliced(i + 1, j - i - 1).toString();
            const QUrl url = handedOn(QUrl(target, QUrl::StrictMode));
            // The words shown are the target as typed, while the link itself carries the URL from
            // handedOn().
            if (links && target.contains(u':') && BubbleMarkup::isOpenable(url)) {
                if (plain)
                    out += target;
                else
                    out += QStringLiteral("<a href=\"") + escaped(url.toString(QUrl::FullyEncoded)) + QStringLiteral("\">")
                        + escaped(target) + QStringLiteral("</a>");
                return j + 1;
            }
        }
        put(out, s[i]);
        return i + 1;
    }

    qsizetype emphasis(QString &out, qsizetype i, qsizetype end, bool links)
    {
        const QChar mark = s[i];
        // At most three marks count for * and _, and two for ~.
        const qsizetype n = std::min(runLength(s.first(end), i), qsizetype(mark == u'~' ? 2 : 3));
        // A run followed by a space cannot open, nor can an underscore right after a letter or
        // digit, so snake_case stays as typed.
        const bool canOpen = !isSpaceAt(s, i + n) && !(mark == u'_' && isWordAt(s, i - 1));
        if (canOpen) {
            // Strong (or strikethrough) first, then plain emphasis.
            for (qsizetype width : {qsizetype(2), qsizetype(1)}) {
                // A single ~ never opens anything; strikethrough takes two.
                if (width > n || (mark == u'~' && width != 2))
                    continue;
                const qsizetype close = closer(mark, width, i + width, end);
                if (close < 0)
                    continue;
                const QString tag = mark == u'~' ? QStringLiteral("s") : width == 2 ? QStringLiteral("b") : QStringLiteral("i");
                // For ***x*** the strong pair is taken first: the closer returns 5, the inner
                // reading gets *x*, and the result is italic inside bold.
                out += openTag(tag) + inlines(i + width, close, links) + closeTag(tag);
                return close + width;
            }
        }
        // Writes the full run, even beyond the cap, so that its remaining marks are not tried
        // again as openers.
        const qsizetype whole = runLength(s.first(end), i);
        out += text(s.sliced(i, whole));
        return i + whole;
    }

    // Where a closing run of `width` marks starts, searching from `from`, or -1.
    qsizetype closer(QChar mark, qsizetype width, qsizetype from, qsizetype end)
    {
        const QStringView scope = s.first(end);
        for (qsizetype j = from; j < end;) {
            if (!budget.spend())
                return -1;
            const qsizetype skipped = skipOpaque(scope, j, budget);
            if (skipped != j) {
                j = skipped;
                continue;
            }
            if (s[j] != mark) {
                ++j;
                continue;
            }
            const qsizetype run = runLength(scope, j);
            // The mark must follow a non-space and leave something between the pair, so empty
            // emphasis is not accepted.
            const bool rightFlanking = j > from && !s[j - 1].isSpace();
            const bool wordAfter = mark == u'_' && isWordAt(s, j + run);
            // A run of two does not close a single mark, so in "*a **b** c*" the search passes
            // both inner pairs and ends at the last star. Where the run is longer than `width`,
            // its last marks are the ones taken, leaving the earlier ones to the inner reading.
            if (rightFlanking && !wordAfter && (run == width || (run > width && width == 2) || (run == 3 && width == 1)))
                return j + run - width;
            j += run;
        }
        return -1;
    }

    // A view that owns nothing: the source string must outlive the converter.
    QStringView s;
    Budget budget;
    bool plain;
};

// The whole text read once: fenced blocks as code without their fence lines and language, the
// text around them with its inline syntax.
QString converted(const QString &markdown, bool plain)
{
    // One converter serves all the pieces, so the budget covers the whole text and not each piece
    // anew.
    Converter converter(markdown, plain);
    QString out;
    // What follows a block's closing line is text again. Inline syntax never reaches across a fence.
    qsizetype at = 0;
    for (const CodeFence::Block &block : CodeFence::blocks(markdown)) {
        out += converter.inlines(at, block.start, true);
        out += converter.code(QStringView(markdown).sliced(block.codeStart, block.codeEnd - block.codeStart));
        at = block.end;
    }
    return out + converter.inlines(at, markdown.size(), true);
}

} // namespace

QString BubbleMarkup::toHtml(const QString &markdown)
{
    // pre-wrap keeps the runs of spaces that HTML would otherwise collapse.
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + converted(markdown, false) + QStringLiteral("</span>");
}

QString BubbleMarkup::toPlainText(const QString &markdown)
{
    return converted(markdown, true);
}

bool BubbleMarkup::isOpenable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A web address can be valid and still have no host, so that is checked separately.
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    // QUrl holds the address of a mailto: link in its path.
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return false;
}
