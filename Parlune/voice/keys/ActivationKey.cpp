/*
 * Maps each activation key to its identifier, key code, flag bit, label and symbol, and tests
 * modifier flags against those bits. The switches have no default case: a value outside the enum
 * drops to the return below them, an empty string or 0.
 */
#include "voice/keys/ActivationKey.h"

#include "platform/KeyEvent.h"

namespace {
// Left and right Control, Option and Command; the Shift keys are left out on purpose.
constexpr quint64 kPressTestBits = KeyCodes::leftControlBit | KeyCodes::leftCommandBit | KeyCodes::rightCommandBit
    | KeyCodes::leftOptionBit | KeyCodes::rightOptionBit | KeyCodes::rightControlBit;
// Pins the combined mask, so a changed key bit stops the build here instead of quietly altering
// the press test.
static_assert(kPressTestBits == 0x2079);
} // namespace

// The one list of keys: activationKeyFromString() searches it and the picker shows its cards in
// this order. A new enum value missing here could be neither picked nor read back.
QList<ActivationKey> allActivationKeys()
{
    return {ActivationKey::Fn, ActivationKey::RightOption, ActivationKey::RightCommand, ActivationKey::RightControl,
            ActivationKey::LeftControl};
}

// Identifiers, not display text: the picker's cards carry them and choose() turns them back into
// keys.
QString toString(ActivationKey key)
{
    switch (key) {
    case ActivationKey::Fn: return QStringLiteral("fn");
    case ActivationKey::RightOption: return QStringLiteral("rightOption");
    case ActivationKey::RightCommand: return QStringLiteral("rightCommand");
    case ActivationKey::RightControl: return QStringLiteral("rightControl");
    case ActivationKey::LeftControl: return QStringLiteral("leftControl");
    }
    return {};
}

std::optional<ActivationKey> activationKeyFromString(const QString &raw)
{
    // The match is exact and case-sensitive: "fn" gives Fn, while "Fn" or an empty string gives
    // nullopt.
    for (ActivationKey key : allActivationKeys()) {
        if (toString(key) == raw)
            return key;
    }
    return std::nullopt;
}

quint32 keyCode(ActivationKey key)
{
    switch (key) {
    case ActivationKey::Fn: return KeyCodes::fn;
    case ActivationKey::RightOption: return KeyCodes::rightOption;
    case ActivationKey::RightCommand: return KeyCodes::rightCommand;
    case ActivationKey::RightControl: return KeyCodes::rightControl;
    case ActivationKey::LeftControl: return KeyCodes::leftControl;
    }
    return 0;
}

quint64 flagBit(ActivationKey key)
{
    switch (key) {
    case ActivationKey::Fn: return KeyCodes::fnFlag;
    case ActivationKey::RightOption: return KeyCodes::rightOptionBit;
    case ActivationKey::RightCommand: return KeyCodes::rightCommandBit;
    case ActivationKey::RightControl: return KeyCodes::rightControlBit;
    case ActivationKey::LeftControl: return KeyCodes::leftControlBit;
    }
    return 0;
}

QString displayLabel(ActivationKey key)
{
    switch (key) {
    case ActivationKey::Fn: return QStringLiteral("fn / Globe key");
    case ActivationKey::RightOption: return QStringLiteral("Right Option (⌥)");
    case ActivationKey::RightCommand: return QStringLiteral("Right Command (⌘)");
    case ActivationKey::RightControl: return QStringLiteral("Right Control (⌃)");
    case ActivationKey::LeftControl: return QStringLiteral("Left Control (⌃)");
    }
    return {};
}

QString symbolName(ActivationKey key)
{
    switch (key) {
    case ActivationKey::Fn: return QStringLiteral("globe");
    case ActivationKey::RightOption: return QStringLiteral("option");
    case ActivationKey::RightCommand: return QStringLiteral("command");
    // Both Control keys share a symbol, so it cannot tell them apart.
    case ActivationKey::RightControl:
    case ActivationKey::LeftControl: return QStringLiteral("control");
    }
    return {};
}

bool bit(ActivationKey key, quint64 flags)
{
    // A value outside the enum has flag bit 0 and therefore never counts as set.
    return (flags & flagBit(key)) != 0;
}

bool isOnlyDeviceBitAllowingShift(ActivationKey key, quint64 flags)
{
    const quint64 held = flags & kPressTestBits;
    // The mask does not list fn's own flag, so fn is judged by the absence of the others. This
    // does not show that fn itself is down; bit() tells that.
    if (key == ActivationKey::Fn)
        return held == 0;
    // Equality rather than a bit test: Right Option alone, or with Shift, leaves just its own bit
    // and passes. With Left Command also down, `held` has two bits and the test fails.
    return held == flagBit(key);
}
