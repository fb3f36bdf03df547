#pragma once

#include <QString>

namespace DisplayCleanup {

// The text of a reply bubble as the user sees it: no bubble separators, pointing or clicking
// tags or tutorial end markers anywhere, no half-written marker or code fence at the very end
// (the reply may still be streaming), and code fences, inline code and bold without their
// marks. Leading and trailing white space stays. Pure.
QString cleanedForDisplay(const QString &text);

// A conversation title as one plain line: the marks a model may write into a title (headings,
// emphasis, inline code, a quote marker) taken out, white space folded, the ends trimmed. Pure.
QString cleanedTitle(const QString &title);

} // namespace DisplayCleanup
