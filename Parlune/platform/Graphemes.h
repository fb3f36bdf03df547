#pragma once

#include <QString>

// Lengths in user-perceived characters (extended grapheme clusters), as people count them: an
// emoji with its modifiers or a letter with its accents is one.
namespace Graphemes {
qsizetype count(const QString &text);
// The first `limit` characters of `text` (all of it when shorter).
QString prefix(const QString &text, qsizetype limit);
} // namespace Graphemes
