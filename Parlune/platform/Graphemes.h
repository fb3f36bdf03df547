#pragma once

#include <QString>

// Lengths as the user sees them: extended grapheme clusters, so an emoji with a skin tone,
// a flag or a letter with combining marks counts once and is never cut in the middle.
namespace Graphemes {
qsizetype count(const QString &text);
// The first / last `n` user-perceived characters (the whole text when it has no more).
QString left(const QString &text, qsizetype n);
QString right(const QString &text, qsizetype n);
} // namespace Graphemes
