#pragma once

#include <QString>

#include <optional>

// The AI command's answer made into bare text the user can keep, and where it may go.
namespace AICommandAnswer {

// Drops a reasoning section above a rule line and preamble paragraphs, and the dashes,
// asterisks and semicolon connectives that give a model's text away.
QString sanitizeOutput(QString text);
// The position just after the last rule line ("---", "—", "___", "***"), or nothing.
std::optional<qsizetype> lastIndexOfHorizontalRule(const QString &text);

enum class Delivery { Paste, ClipboardOnly };
// `role` is the focused element's role; `frontmostClass` the frontmost window's class, which
// stands in for the role when a terminal exposes none (a pasted line would run in its shell).
Delivery deliveryFor(const QString &role, const QString &frontmostClass);

} // namespace AICommandAnswer
