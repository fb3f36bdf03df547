#include "pill/DisplayCleanup.h"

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
    QString line = cleanedForDisplay(title).simplified();
    static const QRegularExpression leadingMarks(QStringLiteral("^(?:#{1,6}\\s+|>\\s*|[-*+]\\s+)+"));
    line.remove(leadingMarks);
    // Emphasis marks around words; a lone mark inside a word (snake_case) stays.
    static const QRegularExpression emphasis(QStringLiteral("(?<![\\w*_~])([*_~]{1,3})(?=\\S)(.+?)(?<=\\S)\\1(?![\\w*_~])"));
    line.replace(emphasis, QStringLiteral("\\2"));
    line.remove(QLatin1Char('`'));
    return line.trimmed();
}

} // namespace DisplayCleanup
