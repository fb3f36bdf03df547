#pragma once

#include <QMetaType>
#include <QtGlobal>

// Key codes and flag bits of the key vocabulary.
namespace KeyCodes {
constexpr quint32 leftCommand = 55;
constexpr quint32 rightCommand = 54;
constexpr quint32 leftShift = 56;
constexpr quint32 rightShift = 60;
constexpr quint32 leftOption = 58;
constexpr quint32 rightOption = 61;
constexpr quint32 leftControl = 59;
constexpr quint32 rightControl = 62;
constexpr quint32 capsLock = 57;
constexpr quint32 fn = 63;
constexpr quint32 space = 49;
// Keys outside the modifier set are reported as this base plus the window system's own code.
constexpr quint32 otherKeyBase = 0x1000;

// Device-dependent bits: which physical modifier key is down.
constexpr quint64 leftControlBit = 0x1;
constexpr quint64 leftShiftBit = 0x2;
constexpr quint64 rightShiftBit = 0x4;
constexpr quint64 leftCommandBit = 0x8;
constexpr quint64 rightCommandBit = 0x10;
constexpr quint64 leftOptionBit = 0x20;
constexpr quint64 rightOptionBit = 0x40;
constexpr quint64 rightControlBit = 0x2000;
// Device-independent bits: some key of the kind is down (or, for Caps Lock, locked).
constexpr quint64 capsLockFlag = 0x10000;
constexpr quint64 shiftFlag = 0x20000;
constexpr quint64 controlFlag = 0x40000;
constexpr quint64 optionFlag = 0x80000;
constexpr quint64 commandFlag = 0x100000;
constexpr quint64 fnFlag = 0x800000;
// Not modifiers, but carried in the same word so that every event tells them: a pointer button is
// held (a drag may be under way), and the window in front is one the source cannot hear whole
// (a native window on a Wayland desktop, whose keys and clicks reach the X server only in part).
constexpr quint64 pointerButtonHeldFlag = 0x100000000ull;
constexpr quint64 unheardWindowFlag = 0x200000000ull;
} // namespace KeyCodes

// One keyboard event in the vocabulary the key watchers share, whatever the window system.
//
// Modifier keys arrive as FlagsChanged events carrying the key's code and the flags word after
// the change; other keys as KeyDown and KeyUp. Codes and flag bits are the ones KeyCodes names.
//
// A press of a modifier is only a gesture when nothing else joins it, and the pointer joins as
// much as a key does (Control+click, Control+wheel): PointerButton reports a button or a wheel
// step going down (`key` is its button number). WindowActivated reports that the window in front
// changed to one whose keys and pointer the source cannot hear whole.
struct KeyEvent {
    enum class Kind { KeyDown, KeyUp, FlagsChanged, PointerButton, WindowActivated };

    Kind kind = Kind::KeyDown;
    quint32 key = 0;
    quint64 flags = 0;
    qint64 timeMs = 0; // milliseconds on a monotonic clock of the source: when the key changed

    friend bool operator==(const KeyEvent &, const KeyEvent &) = default;

    // Whether this event makes a modifier held at the time part of a chord: a key, a pointer
    // button or wheel step, or the focus moving to a window the source cannot hear.
    bool joinsChord() const
    {
        return kind == Kind::KeyDown || kind == Kind::PointerButton
            || (kind == Kind::WindowActivated && (flags & KeyCodes::unheardWindowFlag));
    }
    // Whether a modifier pressed with these flags can start no gesture of its own: a button is
    // held, or the keys go to a window the source cannot hear.
    static bool pressIsChord(quint64 flags) { return flags & (KeyCodes::pointerButtonHeldFlag | KeyCodes::unheardWindowFlag); }
};

Q_DECLARE_METATYPE(KeyEvent)
