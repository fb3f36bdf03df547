#pragma once

#include "platform/KeyEvent.h"
#include "voice/keys/ActivationKey.h"

#include <QString>

#include <optional>

// Tells a tap, a hold and a Shift+hold of one modifier key apart, from key events alone: the
// owner feeds events and the firing of a hold timer, and carries out the returned step (log line,
// timer, gesture). No clock and no timer of its own, so every case can be replayed exactly.
class TapHoldRecognizer
{
public:
    enum class HoldMode { None, Dictation, AiCommand };
    // A hold another key joins (Alt making Control into push-to-talk, a letter making a shortcut)
    // was not the user's intent: it is cancelled, and its end yields nothing.
    enum class Gesture { Nothing, Tap, HoldStart, HoldEnd, HoldCancel, ShiftHoldStart, ShiftHoldEnd, ShiftHoldCancel };
    enum class Timer { Keep, Start, Stop };

    struct Step {
        Gesture gesture = Gesture::Nothing;
        Timer timer = Timer::Keep;
        QString log; // written before the gesture's callback runs; empty for none
    };

    static constexpr qint64 tapMaxDurationMs = 300;
    static constexpr qint64 holdThresholdMs = 300;

    ActivationKey watchedKey = ActivationKey::Fn;
    // Whether Shift at the hold's start picks the Shift+hold. A key whose Shift+hold does nothing
    // takes Shift as any other key: Ctrl+Shift switches the layout, it is no AI command.
    bool shiftChoosesHold = true;

    // Modifier changes, and key presses, pointer buttons and focus moves that join a press.
    Step handle(const KeyEvent &event);
    // The hold timer started by an earlier step has run out.
    Step holdTimerFired();

    bool isDown() const { return m_fnDown; }
    bool seenKeyWhileDown() const { return m_seenKeyWhileFn; }
    HoldMode holdMode() const { return m_currentHoldMode; }

private:
    // The fn stand-in is an ordinary key, held to dictate while the pointer picks where the words
    // go; a real modifier with the pointer is a chord (Control+click, Control+wheel).
    bool isModifier() const { return watchedKey != ActivationKey::Fn; }
    Step handleFlags(const KeyEvent &event);
    // Another key or modifier (not Shift) went down during the press.
    Step otherKeyJoined();
    Step press(const KeyEvent &event);
    Step release(qint64 timeMs);

    bool m_fnDown = false;
    bool m_seenKeyWhileFn = false;
    // Shift was down at the press or changed during it: the press is no tap (Ctrl+Shift switches
    // the layout on many desktops), though Shift still chooses the hold.
    bool m_shiftTouched = false;
    std::optional<qint64> m_fnDownAt;
    bool m_holdFired = false;
    bool m_isShiftActive = false;
    HoldMode m_currentHoldMode = HoldMode::None;
};
