#pragma once

#include <QString>

// Texts a tool puts before the user for a yes: what the model wrote is shown as it is, one line
// per value, so line breaks, terminal escapes or bidirectional marks cannot hide the rest.
namespace QuestionText {

constexpr qsizetype lineLimit = 120;

// Backslashes and control, format and separator characters escaped ("\n", "\u{202E}"); at most
// lineLimit characters, a cut marked with "…".
QString shown(const QString &value);

} // namespace QuestionText
