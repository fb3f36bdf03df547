#include "platform/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

namespace {
// UTF-16 offset after the first `n` graphemes, or -1 when the text has no more than `n`.
qsizetype offsetAfter(const QString &text, qsizetype n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
        if (++seen == n)
            return at < text.size() ? at : -1;
    }
    return -1;
}
} // namespace

qsizetype count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1)
        ++seen;
    return seen;
}

QString left(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    const qsizetype at = offsetAfter(text, n);
    return at < 0 ? text : text.left(at);
}

QString right(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    const qsizetype total = count(text);
    if (total <= n)
        return text;
    return text.mid(offsetAfter(text, total - n));
}

} // namespace Graphemes
