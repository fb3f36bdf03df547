#include "platform/CarriedKeys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
constexpr unsigned int kSpace = 65;
constexpr unsigned int kA = 38;

using Verdict = CarriedKeys::Verdict;

// One key event as X reports it, what the window does with it, and the press kept back that it
// shows typed (delivered before it).
struct Event {
    unsigned int keycode;
    bool press;
    std::uint32_t time;
    Verdict verdict;
    std::optional<unsigned int> typed = std::nullopt;
    bool markedRepeat = false;
};

// What the window was told of the Space before its first event.
enum class Before {
    Nothing,
    DownAtFocus,    // down as it got the keys
    HandedOnTyped,  // still down in the hold, which handed keys typed there on to the window
    HandedOnAlone,  // still down in the hold, nothing typed there
};

struct Case {
    const char *name;
    std::vector<Event> events;
    std::optional<unsigned int> flushed = std::nullopt; // a press still kept back at the end
    Before before = Before::Nothing;
};

Event press(unsigned int keycode, std::uint32_t time, Verdict verdict, std::optional<unsigned int> typed = std::nullopt)
{
    return {keycode, true, time, verdict, typed};
}

Event release(unsigned int keycode, std::uint32_t time, Verdict verdict, std::optional<unsigned int> typed = std::nullopt)
{
    return {keycode, false, time, verdict, typed};
}
} // namespace

class CarriedKeysCase : public testing::TestWithParam<Case>
{
};

TEST_P(CarriedKeysCase, OnlyTheWindowsOwnKeysGoThrough)
{
    CarriedKeys keys;
    switch (GetParam().before) {
    case Before::Nothing: break;
    case Before::DownAtFocus: keys.downAtFocus(kSpace); break;
    case Before::HandedOnTyped: keys.handedOn({kSpace}, true); break;
    case Before::HandedOnAlone: keys.handedOn({kSpace}, false); break;
    }
    int index = 0;
    for (const Event &event : GetParam().events) {
        EXPECT_EQ(keys.accept(event.keycode, event.press, event.time, event.markedRepeat), event.verdict) << "event " << index;
        EXPECT_EQ(keys.takeTyped(), event.typed) << "event " << index;
        ++index;
    }
    EXPECT_EQ(keys.flush(), GetParam().flushed);
}

INSTANTIATE_TEST_SUITE_P(
    CarriedKeys, CarriedKeysCase,
    testing::Values(
        // Typed in the window: every press and release, and the repeats of a key held there.
        Case{"typed", {press(kA, 10, Verdict::Pass), release(kA, 20, Verdict::Pass), press(kSpace, 30, Verdict::Pass)}},
        Case{"heldInTheWindow",
             {press(kSpace, 10, Verdict::Pass), release(kSpace, 600, Verdict::Pass), press(kSpace, 600, Verdict::Pass),
              release(kSpace, 630, Verdict::Pass), press(kSpace, 630, Verdict::Pass), release(kSpace, 700, Verdict::Pass)}},
        // The shortcut's Space held as the window took the keys: its first pair is kept back, the
        // second shows it repeating, and the press after its lone release is the user's.
        Case{"carriedThenLetGo",
             {release(kSpace, 600, Verdict::Drop), press(kSpace, 600, Verdict::Wait), release(kSpace, 630, Verdict::Drop),
              press(kSpace, 630, Verdict::Drop), release(kSpace, 660, Verdict::Drop), press(kSpace, 660, Verdict::Drop),
              release(kSpace, 700, Verdict::Drop), press(kSpace, 900, Verdict::Pass), release(kSpace, 950, Verdict::Pass)}},
        // Held on by the display server, not repeating: the user's press comes as one pair, kept
        // back until the next key shows it typed.
        Case{"heldOnThenTyped",
             {release(kSpace, 600, Verdict::Drop), press(kSpace, 600, Verdict::Wait), release(kSpace, 680, Verdict::Drop),
              press(kA, 700, Verdict::Pass, kSpace), release(kA, 720, Verdict::Pass), press(kSpace, 740, Verdict::Pass),
              release(kSpace, 760, Verdict::Pass)}},
        Case{"heldOnThenTypedTwice",
             {release(kSpace, 600, Verdict::Drop), press(kSpace, 600, Verdict::Wait), release(kSpace, 680, Verdict::Drop),
              press(kSpace, 700, Verdict::Pass, kSpace)}},
        // Held on and repeating until other keys were typed, which X repeats instead: the next
        // press of it, a pair to the window or a press alone to a grab, is the user's.
        // (Its release is kept back until the press at the same time shows it half of a pair.)
        Case{"carriedThenOtherKeysThenPressedAgain",
             {release(kSpace, 600, Verdict::Drop), press(kSpace, 600, Verdict::Wait), release(kSpace, 630, Verdict::Drop),
              press(kSpace, 630, Verdict::Drop), press(kA, 700, Verdict::Pass), release(kA, 720, Verdict::Pass),
              release(kSpace, 740, Verdict::Wait), press(kSpace, 740, Verdict::Pass), release(kSpace, 760, Verdict::Pass)}},
        // The pill's Space, which the display server holds down after the desktop kept its release,
        // repeats into the window; once a word is typed, the user's Space comes as a lone release
        // (GNOME's Xwayland): it was typed, before the key after it, or at the end.
        Case{"carriedThenOtherKeysThenOnlyItsRelease",
             {press(kSpace, 600, Verdict::Wait), press(kSpace, 630, Verdict::Drop), press(kA, 700, Verdict::Pass),
              release(kA, 700, Verdict::Pass), release(kSpace, 740, Verdict::Wait), press(kA, 760, Verdict::Pass, kSpace),
              release(kA, 760, Verdict::Pass), press(kSpace, 800, Verdict::Pass), release(kSpace, 800, Verdict::Pass)},
             std::nullopt,
             Before::DownAtFocus},
        Case{"carriedThenOtherKeysThenOnlyItsReleaseLast",
             {press(kSpace, 600, Verdict::Wait), press(kSpace, 630, Verdict::Drop), press(kA, 700, Verdict::Pass),
              release(kA, 700, Verdict::Pass), release(kSpace, 740, Verdict::Wait)},
             kSpace,
             Before::DownAtFocus},
        Case{"downAtFocusRepeatingThenOtherKeysThenPressedAgain",
             {press(kSpace, 600, Verdict::Wait), press(kSpace, 630, Verdict::Drop), press(kA, 700, Verdict::Pass),
              release(kA, 720, Verdict::Pass), press(kSpace, 740, Verdict::Pass), release(kSpace, 760, Verdict::Pass)},
             std::nullopt,
             Before::DownAtFocus},
        // The last key typed: nothing comes after it to tell.
        Case{"heldOnThenTypedLast", {release(kSpace, 600, Verdict::Drop), press(kSpace, 600, Verdict::Wait)}, kSpace},
        // The toolkit saw the pair and marked the press a repeat.
        Case{"markedRepeats",
             {{kSpace, true, 600, Verdict::Wait, std::nullopt, true}, release(kSpace, 630, Verdict::Drop),
              {kSpace, true, 630, Verdict::Drop, std::nullopt, true}}},
        // Repeated by presses alone: the key down as the window got the keys is told by the caller.
        Case{"downAtFocusRepeating",
             {press(kSpace, 600, Verdict::Wait), press(kSpace, 630, Verdict::Drop), press(kSpace, 660, Verdict::Drop),
              press(kA, 700, Verdict::Pass)},
             std::nullopt,
             Before::DownAtFocus},
        Case{"downAtFocusThenTyped",
             {press(kSpace, 600, Verdict::Wait), release(kSpace, 620, Verdict::Drop), press(kA, 700, Verdict::Pass, kSpace)},
             std::nullopt,
             Before::DownAtFocus},
        // Held down by a server that does not repeat it (Xwayland, the desktop having kept the
        // release of its shortcut's key): pressed again after other keys, only the release comes.
        Case{"downAtFocusPressedAgainAfterOtherKeys",
             {press(kA, 700, Verdict::Pass), release(kA, 720, Verdict::Pass), release(kSpace, 740, Verdict::Drop, kSpace),
              press(kSpace, 800, Verdict::Pass), release(kSpace, 820, Verdict::Pass)},
             std::nullopt,
             Before::DownAtFocus},
        // Its own release, before any other key: the shortcut's key let go.
        Case{"downAtFocusLetGo",
             {release(kSpace, 600, Verdict::Drop), press(kA, 700, Verdict::Pass), release(kA, 720, Verdict::Pass)},
             std::nullopt,
             Before::DownAtFocus},
        // Keys were typed into the hold and handed on: the Space still down there, pressed again, is
        // typed on its release alone, and a press of it is the user's too.
        Case{"handedOnAfterTypedReleased", {release(kSpace, 740, Verdict::Drop, kSpace)}, std::nullopt, Before::HandedOnTyped},
        Case{"handedOnAfterTypedPressed", {press(kSpace, 740, Verdict::Pass), release(kSpace, 760, Verdict::Pass)}, std::nullopt,
             Before::HandedOnTyped},
        // The key that opened the window, still held with nothing typed since: the desktop keeps
        // its repeats for its shortcut, and the one that reaches the window is dropped instead of
        // waiting for a second. Pressed again after another key, it is the user's.
        Case{"handedOnAloneLoneRepeat",
             {release(kSpace, 600, Verdict::Drop), press(kSpace, 600, Verdict::Drop), press(kA, 700, Verdict::Pass),
              release(kA, 720, Verdict::Pass), press(kSpace, 740, Verdict::Pass)},
             std::nullopt,
             Before::HandedOnAlone},
        Case{"releaseOfAKeyPressedElsewhere", {release(kA, 10, Verdict::Drop), press(kA, 50, Verdict::Pass), release(kA, 60, Verdict::Pass)}},
        // Keys the application made up itself have no X keycode.
        Case{"madeUp", {press(0, 0, Verdict::Pass), release(0, 0, Verdict::Pass), press(0, 0, Verdict::Pass)}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CarriedKeys, AResetForgetsACarriedKey)
{
    CarriedKeys keys;
    keys.accept(kSpace, false, 600);
    keys.accept(kSpace, true, 600);
    keys.accept(kSpace, false, 630);
    EXPECT_EQ(keys.accept(kSpace, true, 630), Verdict::Drop);
    // The window lost the keys and got them back: the key was let go elsewhere.
    keys.reset();
    EXPECT_EQ(keys.accept(kSpace, true, 5000), Verdict::Pass);
    EXPECT_EQ(keys.flush(), std::nullopt);
}
