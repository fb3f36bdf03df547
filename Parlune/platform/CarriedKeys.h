#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Tells the keys typed in a window from a key carried into it: pressed before the window had the
// keys and still held, or held on by the display server after the desktop kept its release (mutter
// keeps both halves of its own shortcut's key; Xwayland, told at the focus that the key is down,
// repeats it until it is pressed again). X repeats a held key as a release and a press stamped with
// the same time, or, to a window that has the keyboard grabbed, by presses alone (the caller then
// says which keys were down as the window got the keys). A key whose press the window never saw,
// and which repeats, is carried: its events are dropped until a release that no press follows. One
// such repeat alone is also what a key held on by the server makes when the user presses it: that
// press is kept back until the next event shows which it was (another repeat: carried; anything
// else: typed), unless another key was pressed since: X repeats only the key pressed last, so
// that press is typed. A server that does not repeat it lets nothing of that press through, only
// its release: the release of a key down as the window got the keys, with no press of it seen and
// another key pressed since, was the user's key typed; so is the lone release of a key that
// repeated from before until another key was pressed (kept back until the next event: a press at
// its very time makes it a repeat pair). Keys are X keycodes, times X server times.
class CarriedKeys
{
public:
    enum class Verdict { Pass, Drop, Wait };

    // What the window does with this event: act on it, drop it, or keep it back (a press, or a
    // release that may stand for a press the server did not let through).
    // `markedRepeat`: the toolkit took it for a repeat.
    Verdict accept(unsigned int keycode, bool press, std::uint32_t time, bool markedRepeat = false);
    // The key of a press kept back that the events since have shown to be typed, once: it goes to
    // the window before the event just passed in.
    std::optional<unsigned int> takeTyped();
    // No event comes for now: a press still kept back was typed.
    std::optional<unsigned int> flush();
    bool isWaiting() const { return m_waiting.has_value(); }
    // The window got or lost the keys: what it saw of them no longer holds.
    void reset();
    // The key was down as the window got the keys (a server that repeats a key by presses alone
    // sends no release before the first repeat to tell).
    void downAtFocus(unsigned int keycode);
    // Another window held the keys until this one had them: `stillDown`, the keys it saw still
    // held, and whether keys were typed there and handed on. With nothing typed, a key still down
    // is the one that opened the window, held, and the desktop may keep its repeats for its own
    // shortcut so that only one ever reaches the window: it is carried from the first. After typed
    // keys, it is down as at the focus, and any press follows another key.
    void handedOn(const std::vector<unsigned int> &stillDown, bool typed);
    // The keys down as the window got the keys of which no event came since.
    std::vector<unsigned int> stillDownFromFocus() const;

private:
    enum class State : std::uint8_t { Up, Down, Waiting, Carried };
    struct Key {
        State state = State::Up;
        bool released = false;     // a release came since the last press
        bool releaseSeen = false;  // that release ended a press the window saw
        bool carryEnded = false;   // that release ended a carried key
        bool downAtFocus = false;  // down as the window got the keys, no event of it since
        std::uint32_t releasedAt = 0;
    };
    void typed(unsigned int keycode);

    std::array<Key, 256> m_keys{};
    std::optional<unsigned int> m_waiting;
    bool m_waitingRelease = false; // what is kept back is a release alone, not a press
    std::optional<unsigned int> m_typed;
    std::optional<unsigned int> m_lastPress;
};
