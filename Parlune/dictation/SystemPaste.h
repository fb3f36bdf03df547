#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class Clock;
class PasteKeystroke;

// Puts a text at the text cursor of the focused application: the text goes on the clipboard,
// the paste key is sent, and the former clipboard comes back once the target has read the
// text. Main thread only.
namespace SystemPaste {

// Pastes `text` (nothing for an empty text). Inserts into the window the previous one went to,
// within 60 s of it, are separated from it by a space unless the text starts with white space or
// punctuation: a typed one, and the clipboard's history gets the text alone, under `source`; where
// the keys cannot type it (PasteKeystroke::typesSpace()) the space is pasted with the text.
void type(const QString &text, bool restorePreviousClipboard, const QString &source = QStringLiteral("Dictation"));

// The field words that may be a password go to: one known to take a password, or one that cannot
// be read (a browser keeps its page off the accessibility bus) and may take one.
enum class SecretField { Password, Unread };
// Pastes words that may be meant for a password field and keeps nothing of them: no clipboard
// history, and the clipboard goes back to what it held before (an empty one included). Words not
// typed (a prompt or another window in front) or not read by the program in front wait on the
// clipboard for secretHoldMs first, and the user is told so. Words for a known password field
// take no place in the chain of inserts; those for an unread field are chained as any paste.
void typeSecret(const QString &text, SecretField field = SecretField::Password);

// While a password prompt of the desktop is in front nothing is typed: `text` waits on the
// clipboard for secretHoldMs, marked so that clipboard managers keep no copy (the user may have
// meant it for the prompt), and the user is told why; then the clipboard holds what it held before.
void holdForPrompt(const QString &text);
// How long words that may be a password wait on the clipboard when they were not typed or not read.
inline constexpr int secretHoldMs = 30000;
// Tests: a shorter (or longer) wait; the notices tell the wait in force. Nothing sets it back.
void setSecretHoldForTests(std::optional<int> ms);
// The notice that says so.
inline const QString promptInFrontTitle = QStringLiteral("Parlune did not type: a password prompt is in front");
inline const QString promptInFrontBody =
    QStringLiteral("Your words are on the clipboard because a password prompt is in front, and Parlune never types into one. "
                   "Press Ctrl+V where you want them.");
inline const QString keyboardElsewhereTitle = QStringLiteral("Parlune did not type: another window holds the keyboard");
inline const QString keyboardElsewhereBody =
    QStringLiteral("Your words are on the clipboard because another window (a dialog or a menu) holds the keyboard, and what "
                   "Parlune typed would go there. Press Ctrl+V where you want them.");
// The same, and the one for a paste not read, for words that may be a password: they say how long
// the words wait.
QString promptInFrontSecretBody();
QString keyboardElsewhereSecretBody();
QString notReadSecretBody();

// Puts `text` on the clipboard. Never clears it first: a clipboard manager fills an empty
// clipboard with its own last entry and may win the race for it.
void copy(const QString &text);

// Sends the keys that paste into the focused window (terminals and Emacs take other keys than
// editors; a layout without the letter gets Shift+Insert), `text` being on the clipboard; where
// those keys paste the primary selection, `text` goes there too. Nothing goes while a password
// prompt of the desktop is in front (the text stays on the clipboard). The keys go only while we still
// hold what they paste: a selection taken over meanwhile is taken back once; if that fails too
// nothing is sent and the user is told where the text is. They wait for the program in front to
// know the clipboard changed (toolkits ignore a paste until they do), and where the sender can
// tell, a paste the program did not read is told to the user.
// `sent` hears whether the keys went (at once, or after a wait).
void sendPasteKeys(PasteKeystroke &keys, const QString &text, bool spaceFirst = false,
                   std::function<void(bool sent)> sent = {});
// Paste keys are waiting to go or going: the program in front is about to be typed into.
bool keysUnderWay();

// When text was last inserted; starts or continues a chain of inserts. Setting it takes the
// window in front now for the one the chain goes on in.
std::optional<QDateTime> lastPasteAt();
void setLastPasteAt(std::optional<QDateTime> when);
// Text was inserted now into no window of another program (the pill, the clipboard alone): the
// next paste, wherever it goes, starts a chain of its own (the window behind the pill may get a
// new, empty document meanwhile).
void insertedIntoNoWindow();
// The time by the clock the chain is measured with.
QDateTime now();

// The key sender (none: nothing is sent and nothing restored) and the clock.
void install(PasteKeystroke *keystroke);
void setClock(const Clock *clock);
// Where a paste that could not go ahead tells the user (title, body); none: only the log.
void setNotice(std::function<void(const QString &title, const QString &body)> notice);

// How long a selection taken over gets to settle before it is taken back.
inline constexpr int ownershipRetryMs = 100;

// The restore waits at least this long after the key, and for the target's read at most the
// fallback (where the key sender cannot tell the target's read from another program's).
inline constexpr int restoreMinimumMs = 250;
inline constexpr int restoreFallbackMs = 1000;
// After the target read the text, how long it stays quiet (asks nothing more of the clipboard)
// before the restore: a browser reads several formats in turn for one paste, and reads the text
// more than once. At least this, and twice the longest the target took between the key and an
// ask or between two asks (a loaded machine slows every step).
inline constexpr int restoreQuietMs = 300;
// The restore waits no longer than this after the key, however busy the target stays.
inline constexpr int restoreLimitMs = 10000;

// How long the keys wait for the program in front to take note of a clipboard that just changed
// hands (programs that never do are learnt and not waited for again). A program asked whether it
// heard (a ping) that answers without asking about the clipboard does not watch it and is not
// waited for; one that cannot be asked gets the short wait.
inline constexpr int noticeWaitMs = 3000;
inline constexpr int unaskableWaitMs = 300;
// Tests: a longer (or shorter) notice wait; nothing sets it back.
void setNoticeWaitForTests(std::optional<int> ms);
// How long a paste may take to be read before the user hears it was not; a restore waits as long
// before it gives up and leaves the text on the clipboard.
inline constexpr int confirmReadMs = 5000;

} // namespace SystemPaste
