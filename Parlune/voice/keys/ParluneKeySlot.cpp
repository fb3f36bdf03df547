/*
 * Maps key slots to text, to activation keys and to the names shown to the user. Five slots pair
 * with an activation key in both directions and borrow its text name; left Command has no such
 * partner, so it is handled apart wherever the two types meet.
 */
#include "voice/keys/ParluneKeySlot.h"

#include "platform/DesktopTerms.h"

QList<ParluneKeySlot> allParluneKeySlots()
{
    return {ParluneKeySlot::Fn, ParluneKeySlot::RightOption, ParluneKeySlot::RightCommand,
            ParluneKeySlot::RightControl, ParluneKeySlot::LeftControl, ParluneKeySlot::LeftCommand};
}

QString toString(ParluneKeySlot slot)
{
    // This must come before the dereference below, since activationKey gives an empty optional for
    // left Command.
    if (slot == ParluneKeySlot::LeftCommand)
        return QStringLiteral("leftCommand");
    return toString(*activationKey(slot));
}

// Compares with toString of each listed slot, so a slot left out of allParluneKeySlots could be
// written but not read back.
std::optional<ParluneKeySlot> parluneKeySlotFromString(const QString &raw)
{
    for (ParluneKeySlot slot : allParluneKeySlots()) {
        if (toString(slot) == raw)
            return slot;
    }
    return std::nullopt;
}

std::optional<ActivationKey> activationKey(ParluneKeySlot slot)
{
    switch (slot) {
    case ParluneKeySlot::Fn: return ActivationKey::Fn;
    case ParluneKeySlot::RightOption: return ActivationKey::RightOption;
    case ParluneKeySlot::RightCommand: return ActivationKey::RightCommand;
    case ParluneKeySlot::RightControl: return ActivationKey::RightControl;
    case ParluneKeySlot::LeftControl: return ActivationKey::LeftControl;
    case ParluneKeySlot::LeftCommand: return std::nullopt;
    }
    return std::nullopt;
}

// The reverse of activationKey; no activation key leads to LeftCommand, and a value the switch
// does not name falls back to Fn.
ParluneKeySlot keySlot(ActivationKey key)
{
    switch (key) {
    case ActivationKey::Fn: return ParluneKeySlot::Fn;
    case ActivationKey::RightOption: return ParluneKeySlot::RightOption;
    case ActivationKey::RightCommand: return ParluneKeySlot::RightCommand;
    case ActivationKey::RightControl: return ParluneKeySlot::RightControl;
    case ActivationKey::LeftControl: return ParluneKeySlot::LeftControl;
    }
    return ParluneKeySlot::Fn;
}

QString desktopKeyName(ParluneKeySlot slot)
{
    switch (slot) {
    case ParluneKeySlot::Fn: return DesktopTerms::fnKeyName();
    case ParluneKeySlot::RightOption: return QStringLiteral("Right Alt");
    case ParluneKeySlot::RightCommand: return QStringLiteral("Right Super");
    case ParluneKeySlot::RightControl: return QStringLiteral("Right Ctrl");
    case ParluneKeySlot::LeftControl: return QStringLiteral("Left Ctrl");
    case ParluneKeySlot::LeftCommand: return QStringLiteral("Left Super");
    }
    return {};
}
