#pragma once

#include "platform/PasteKeystroke.h"

#include <QString>

// Which windows are terminals, by their class (WM_CLASS, or the application id newer terminals
// put there), and which keys paste the clipboard into each window.
namespace TerminalWindows {

bool isTerminal(const QString &windowClass);
// Ctrl+V for anything that is neither a terminal nor a program with keys of its own (Emacs).
PasteKeystroke::Chord pasteChord(const QString &windowClass);
// A program that is no terminal and pastes on keys of its own (Emacs): it draws its text itself.
bool hasOwnPasteKeys(const QString &windowClass);
// Whether those keys paste the primary selection instead of the clipboard.
bool pastesPrimary(PasteKeystroke::Chord chord);

} // namespace TerminalWindows
