#pragma once

#include <QString>

// Lengths and cuts in user-perceived characters (grapheme clusters), so that a cut never
// splits an emoji or a letter from its accent.
namespace Graphemes {
qsizetype count(const QString &text);
// The first `n` user-perceived characters of the text (all of it when it is shorter).
QString prefix(const QString &text, qsizetype n);
} // namespace Graphemes
