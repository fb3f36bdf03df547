#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class Clock;
class PasteKeystroke;

// Puts a text at the text cursor of the focused application: the text goes on the clipboard,
// the paste key is sent, and the former clipboard comes back once the target has read the
// text. Main thread only.
namespace SystemPaste {

// Pastes `text` (nothing for an empty text). Inserts within 60 s of the previous one get a
// leading space unless the text starts with white space or punctuation. The pasted text goes
// into the clipboard history under `source`.
void type(const QString &text, bool restorePreviousClipboard, const QString &source = QStringLiteral("Dictation"));

// When text was last inserted; starts or continues a chain of inserts.
std::optional<QDateTime> lastPasteAt();
void setLastPasteAt(std::optional<QDateTime> when);
// The time by the clock the chain is measured with.
QDateTime now();

// The key sender (none: nothing is sent and nothing restored) and the clock.
void install(PasteKeystroke *keystroke);
void setClock(const Clock *clock);

// The restore waits at least this long after the key, and for the target's read at most the
// fallback.
inline constexpr int restoreMinimumMs = 250;
inline constexpr int restoreFallbackMs = 1000;

} // namespace SystemPaste
