#include "dictation/TranscriptPostProcessor.h"

#include "dictation/PersonalVocabulary.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <optional>

namespace {
bool isTerminator(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool isClosingMark(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'\'': case u')': case u']': case u'}':
    case 0x2019: case 0x201D: case 0x00BB: case 0x203A:
        return true;
    default:
        return false;
    }
}

// A letter at `index` of `text`, surrogate pairs included; false outside the text.
bool letterAt(const QString &text, qsizetype index, bool before)
{
    if (index < 0 || index >= text.size())
        return false;
    const QChar c = text.at(index);
    if (before && c.isLowSurrogate() && index > 0 && text.at(index - 1).isHighSurrogate())
        return QChar::isLetter(QChar::surrogateToUcs4(text.at(index - 1), c));
    if (!before && c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::isLetter(QChar::surrogateToUcs4(c, text.at(index + 1)));
    return c.isLetter();
}
} // namespace

const QStringList &TranscriptPostProcessor::markers()
{
    static const QStringList list{QStringLiteral("scratch that"), QStringLiteral("wait no"), QStringLiteral("actually no"),
                                  QStringLiteral("no sorry"),     QStringLiteral("no wait"), QStringLiteral("i mean")};
    return list;
}

bool TranscriptPostProcessor::startsWithMarker(const QString &text, qsizetype at)
{
    for (const QString &marker : markers()) {
        if (QStringView(text).mid(at).startsWith(marker, Qt::CaseInsensitive) && !letterAt(text, at + marker.size(), false))
            return true;
    }
    return false;
}

QString TranscriptPostProcessor::process(const QString &text)
{
    const QString s = stripSelfCorrections(text);
    // The vocabulary learns later, on the event loop, so that the caller never waits for it.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [s] { PersonalVocabulary::shared().observe(s); }, Qt::QueuedConnection);
    }
    return s.trimmed();
}

QString TranscriptPostProcessor::stripSelfCorrections(const QString &text)
{
    const QStringList sentences = splitIntoSentences(text);
    QStringList out;
    bool anyCut = false;
    for (const QString &sentence : sentences) {
        if (std::optional<QString> cut = stripWithinSentence(sentence)) {
            anyCut = true;
            out.append(*cut);
        } else {
            out.append(sentence);
        }
    }
    // Without a correction the speaker's own spacing and punctuation stay as they were.
    if (!anyCut)
        return text.trimmed();
    QString joined = out.join(u' ');
    joined.replace(QStringLiteral("  "), QStringLiteral(" "));
    return joined.trimmed();
}

QStringList TranscriptPostProcessor::splitIntoSentences(const QString &text)
{
    // A terminator ends a sentence when white space or the end of the text follows it, also past
    // closing quotes or brackets, so "3.50" and "Hello..." stay whole. A correction written right
    // after a terminator ("milk.I mean bread.") starts a sentence of its own, so it never reaches
    // back into the sentence before.
    QStringList sentences;
    QString current;
    const auto close = [&] {
        const QString trimmed = trimSpacesAndTabs(current);
        if (!trimmed.isEmpty())
            sentences.append(trimmed);
        current.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        current.append(c);
        if (!isTerminator(c))
            continue;
        qsizetype next = i + 1;
        while (next < text.size() && isClosingMark(text.at(next)))
            ++next;
        if (next == text.size() || text.at(next).isSpace()) {
            current.append(text.mid(i + 1, next - i - 1));
            i = next - 1;
            close();
        } else if (next == i + 1 && startsWithMarker(text, next)) {
            close();
        }
    }
    close();
    return sentences;
}

std::optional<QString> TranscriptPostProcessor::stripWithinSentence(const QString &sentence)
{
    // Searched case-insensitively in the sentence itself: lower-casing can change its length.
    qsizetype bestStart = -1;
    qsizetype bestEnd = -1;
    for (const QString &marker : markers()) {
        const qsizetype at = sentence.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const qsizetype end = at + marker.size();
        if (letterAt(sentence, at - 1, true) || letterAt(sentence, end, false))
            continue; // only the first occurrence is looked at
        if (bestStart < 0 || at < bestStart) {
            bestStart = at;
            bestEnd = end;
        }
    }
    if (bestStart < 0)
        return std::nullopt;
    QString rest = sentence.mid(bestEnd);
    qsizetype skip = 0;
    while (skip < rest.size() && (rest.at(skip) == u' ' || rest.at(skip) == u',' || rest.at(skip) == u':' || rest.at(skip) == u'\t'))
        ++skip;
    rest = rest.mid(skip);
    bool onlyTerminators = true;
    for (const QChar c : rest)
        onlyTerminators = onlyTerminators && (isTerminator(c) || c.isSpace());
    if (onlyTerminators)
        return QString();
    if (rest.at(0).isLower())
        rest[0] = rest.at(0).toUpper();
    return rest;
}
