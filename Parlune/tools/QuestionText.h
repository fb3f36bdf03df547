#pragma once

#include <QString>

// Texts a tool puts before the user for a yes: what the model wrote is shown as it is, one line
// per value, so line breaks, terminal escapes or bidirectional marks cannot hide the rest.
namespace QuestionText {

constexpr qsizetype lineLimit = 120;
// The longest value shown whole: what will be stored or sent must fit in the bubble's view.
constexpr qsizetype wholeLimit = 500;

// Backslashes and control, format and separator characters escaped ("\n", "\u{202E}"); at most
// lineLimit characters, a cut marked with "…".
QString shown(const QString &value);
// Escaped as shown() does, never cut: a value the user must see all of. Callers refuse values
// longer than wholeLimit instead of asking about them.
QString whole(const QString &value);
// Whether a value can be shown whole.
bool fitsWhole(const QString &value);

} // namespace QuestionText
