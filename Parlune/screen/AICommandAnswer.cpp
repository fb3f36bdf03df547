/*
 * Turns a model's reply into text fit to hand over, and decides whether that text may be pasted.
 * The cleaning runs in stages that depend on their order: everything up to the last rule line is
 * cut, leading preamble paragraphs go next, and only then are punctuation and list marks
 * rewritten. The delivery choice is separate and rests on the focused role and the window class
 * alone. No state passes from one call to the next.
 */
#include "screen/AICommandAnswer.h"

#include "platform/TerminalWindows.h"

#include <QStringList>

namespace AICommandAnswer {
namespace {
// Keep entries in lower case: they are compared as prefixes of a lowered paragraph, so one with a
// capital letter would never match.
const char *const bannedOpeners[] = {
    "i'm looking at", "i can see",      "i see that",     "i notice",         "i observe",       "your voice instruction",
    "you're asking",  "you are asking", "the user wants", "the user is",      "this reads like", "this looks like",
    "since you're in", "since you are in", "given that you", "given the",     "let me draft",    "let me write",
    "let me put",     "i'll draft",     "i'll write",     "i'll output",      "i'll produce",    "i will draft",
    "here's a",       "here is a",      "here's the",     "here is the",      "based on what",   "based on the",
    "looking at this", "to answer your",
};

bool isRule(const QString &line)
{
    qsizetype begin = 0, end = line.size();
    while (begin < end && (line.at(begin) == u' ' || line.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (line.at(end - 1) == u' ' || line.at(end - 1) == u'\t'))
        --end;
    const QStringView trimmed = QStringView(line).mid(begin, end - begin);
    return trimmed == u"---" || trimmed == u"—" || trimmed == u"___" || trimmed == u"***";
}

bool startsWithBannedOpener(const QString &lowered)
{
    for (const char *opener : bannedOpeners) {
        if (lowered.startsWith(QLatin1String(opener)))
            return true;
    }
    return false;
}

// Counts the run of opening paragraphs that start with a banned phrase and stops at the first that
// does not, so such a phrase further down is kept. "Here's a draft:\n\nHi\n\nBye" gives a count of
// 1 and returns "Hi\n\nBye".
QString dropPreamble(const QString &text)
{
    const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
    qsizetype count = 0;
    for (const QString &paragraph : paragraphs) {
        const QString trimmed = paragraph.trimmed();
        if (trimmed.isEmpty() || !startsWithBannedOpener(trimmed.toLower()))
            break;
        ++count;
    }
    // An answer made only of preamble stays whole: the user never gets nothing.
    if (count == 0 || count >= paragraphs.size())
        return text;
    return paragraphs.mid(count).join(QStringLiteral("\n\n"));
}
} // namespace

std::optional<qsizetype> lastIndexOfHorizontalRule(const QString &text)
{
    std::optional<qsizetype> last;
    qsizetype start = 0;
    // In "x\n---\ny" the rule spans 2 to 5, so the result is 6, where "y" starts. A rule on the
    // last line, with no newline after it, gives the text's size.
    while (start <= text.size()) {
        const qsizetype newline = text.indexOf(u'\n', start);
        const qsizetype end = newline < 0 ? text.size() : newline;
        if (isRule(text.mid(start, end - start)))
            last = newline < 0 ? text.size() : newline + 1;
        if (newline < 0)
            break;
        start = newline + 1;
    }
    return last;
}

QString sanitizeOutput(QString text)
{
    // Has to come before the dash replacements, which would turn a rule line of "—" into a comma.
    if (const std::optional<qsizetype> cut = lastIndexOfHorizontalRule(text))
        text = text.mid(*cut).trimmed();
    text = dropPreamble(text);
    // The spaced forms go first: "a — b" and "a—b" both become "a, b", while replacing the bare
    // dash first would leave stray spaces around the comma.
    for (const auto &[find, replacement] : {std::pair{u" — ", u", "}, {u" –- ", u", "}, {u" – ", u", "}, {u"—", u", "}, {u"–", u", "}})
        text.replace(QString::fromUtf16(find), QString::fromUtf16(replacement));
    text.remove(QStringLiteral("**"));
    // Bullets become "- " after the bold marks are gone and before the remaining asterisks are
    // removed; later, the list marks would be lost.
    text.replace(QStringLiteral("\n* "), QStringLiteral("\n- "));
    if (text.startsWith(QStringLiteral("* ")))
        text.replace(0, 2, QStringLiteral("- "));
    text.remove(u'*');
    text.replace(QStringLiteral("; however,"), QStringLiteral(". However,"));
    text.replace(QStringLiteral("; therefore,"), QStringLiteral(". Therefore,"));
    text.replace(QStringLiteral("; moreover,"), QStringLiteral(". Also,"));
    return text;
}

Delivery deliveryFor(const QString &role, const QString &frontmostClass)
{
    static const QStringList editable{QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"), QStringLiteral("AXSearchField"),
                                      QStringLiteral("AXComboBox"), QStringLiteral("AXTextEditor"), QStringLiteral("AXWebArea")};
    // Emacs draws its text itself and tells the accessibility bus nothing of it; it pastes on a
    // key of its own.
    if (TerminalWindows::hasOwnPasteKeys(frontmostClass))
        return Delivery::Paste;
    if (role.isEmpty())
        return TerminalWindows::isTerminal(frontmostClass) ? Delivery::ClipboardOnly : Delivery::Paste;
    return editable.contains(role) ? Delivery::Paste : Delivery::ClipboardOnly;
}

} // namespace AICommandAnswer
