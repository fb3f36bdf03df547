#include "pill/DisplayCleanup.h"

#include "pill/BubbleMarkup.h"
#include "pill/PointTagParser.h"

#include <QRegularExpression>

namespace DisplayCleanup {

namespace {
// Without the multi-line option "$" is the end of the text or the place before a final line
// feed, so the "unfinished" patterns only ever act on the end of what has arrived.
void replaceAll(QString &text, const QString &pattern, const QString &after, bool ignoreCase = false)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (ignoreCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    text.replace(QRegularExpression(pattern, options), after);
}
} // namespace

QString cleanedForDisplay(const QString &text)
{
    QString out = text;

    const QRegularExpression tags(PointTagParser::pattern(), QRegularExpression::UseUnicodePropertiesOption);
    if (tags.isValid()) {
        out.replace(tags, QString());
        // Closes the gap a removed tag leaves; one pass, so three spaces become two.
        out.replace(QStringLiteral("  "), QStringLiteral(" "));
    }

    replaceAll(out, QStringLiteral(R"(\[BREAK\])"), {}, true);
    replaceAll(out, QStringLiteral(R"(\[B(?:R(?:E(?:A(?:K)?)?)?)?$)"), {}, true);
    replaceAll(out, QStringLiteral(R"(\[P(?:O(?:I(?:N(?:T(?::[\d.,\s\-]*(?::[^\]]*?)?(?::\d*)?)?)?)?)?)?$)"), {}, true);
    replaceAll(out, QStringLiteral(R"(\[C(?:L(?:I(?:C(?:K(?::[\d.,\s\-]*(?::[^\]]*?)?(?::\d*)?)?)?)?)?)?$)"), {}, true);
    replaceAll(out, QStringLiteral(R"(\[TUTORIAL_DONE\])"), {}, true);
    replaceAll(out, QStringLiteral(R"(\[T(?:U(?:T(?:O(?:R(?:I(?:A(?:L(?:_(?:D(?:O(?:N(?:E)?)?)?)?)?)?)?)?)?)?)?)?$)"), {},
               true);

    // A fence or inline-code mark still being written, then whole fences, then the marks of
    // inline code and bold (their text stays).
    // A fence's language may be more than a word ("c++", "shell script"): the whole opening
    // line goes, so that it never shows as a line of the code.
    replaceAll(out, QStringLiteral(R"(```[^`\n]*\n?$)"), {});
    replaceAll(out, QStringLiteral(R"(`{1,3}\w*\n?$)"), {});
    replaceAll(out, QStringLiteral(R"(```[^`\n]*\n)"), {});
    out.replace(QStringLiteral("```"), QString());
    replaceAll(out, QStringLiteral(R"(`([^`\n]+)`)"), QStringLiteral(R"(\1)"));
    replaceAll(out, QStringLiteral(R"(\*\*([^*\n]+)\*\*)"), QStringLiteral(R"(\1)"));
    return out;
}

QString cleanedTitle(const QString &title)
{
    // A title a model wrote may be the start of a reply, cut anywhere: block marks at the start
    // of each of its lines go, its inline syntax is read as a bubble reads it, and marks that a
    // cut left without their other half go too.
    static const QRegularExpression blockMarks(QStringLiteral("^[ \\t]*(?:#{1,6}[ \\t]+|>[ \\t]*|[-*+][ \\t]+)+"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression cutLink(QStringLiteral("\\[([^\\]\\n]*)\\]\\([^)\\s]*$"));
    static const QRegularExpression openBracket(QStringLiteral("\\[(?=[^\\]]*$)"));
    // A mark between two letters or digits is part of the words (snake_case, 2*3*4).
    static const QRegularExpression insideWord(QStringLiteral("(?<=[\\p{L}\\p{N}])([*_~])(?=[\\p{L}\\p{N}])"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // A run of emphasis marks with white space (or an end) on one side only: a half of a pair.
    static const QRegularExpression halfPair(QStringLiteral("(?:(?<=^|\\s)[*_]+(?=\\S))|(?:(?<=\\S)[*_]+(?=\\s|$))"));
    static const QRegularExpression doubledMarks(QStringLiteral("\\*{2,}|_{2,}|~{2,}"));
    QString text = cleanedForDisplay(title);
    text.remove(blockMarks);
    text.replace(insideWord, QStringLiteral("\\\\1"));
    text = BubbleMarkup::toPlainText(text).simplified();
    text.replace(cutLink, QStringLiteral("\\1"));
    text.remove(openBracket);
    text.remove(doubledMarks);
    text.remove(halfPair);
    text.remove(QLatin1Char('`'));
    return text.simplified();
}

} // namespace DisplayCleanup
