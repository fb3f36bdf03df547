#pragma once

#include "voice/keys/ActivationKey.h"

#include <QList>
#include <QString>

#include <optional>

// One physical key of a chord: the activation keys and left Command.
enum class ParluneKeySlot { Fn, RightOption, RightCommand, RightControl, LeftControl, LeftCommand };

QList<ParluneKeySlot> allParluneKeySlots();
QString toString(ParluneKeySlot slot);
std::optional<ParluneKeySlot> parluneKeySlotFromString(const QString &raw);
// The activation key of the same name; nothing for left Command.
std::optional<ActivationKey> activationKey(ParluneKeySlot slot);
ParluneKeySlot keySlot(ActivationKey key);
// What this desktop's keyboard calls the key ("Menu", "Right Alt", "Left Ctrl", …): the one table
// of stand-ins the views and the README share. fn is the key PARLUNE_FN_KEYSYM names.
QString desktopKeyName(ParluneKeySlot slot);
