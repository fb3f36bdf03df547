#pragma once

#include <QString>

// Lengths in user-perceived characters (extended grapheme clusters): a letter with its accents,
// or an emoji with its modifiers, counts as one and is never cut in half.
namespace Graphemes {
qsizetype count(const QString &text);
// The first `limit` characters of `text` (all of it when it is shorter).
QString prefix(const QString &text, qsizetype limit);
} // namespace Graphemes
