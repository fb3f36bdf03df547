#pragma once

#include <QList>
#include <QString>

#include <optional>

// The single modifier keys a tap/hold detector can watch.
enum class ActivationKey { Fn, RightOption, RightCommand, RightControl, LeftControl };

QList<ActivationKey> allActivationKeys();
QString toString(ActivationKey key);
std::optional<ActivationKey> activationKeyFromString(const QString &raw);

// The key code of its modifier events and the flag bit that is set while it is down.
quint32 keyCode(ActivationKey key);
quint64 flagBit(ActivationKey key);
QString displayLabel(ActivationKey key);
QString symbolName(ActivationKey key);

// Whether the key's flag bit is set in `flags`.
bool bit(ActivationKey key, quint64 flags);
// The press test: for fn, no Control/Option/Command key is down; for the others, of those keys
// exactly this one is. Shift never matters.
bool isOnlyDeviceBitAllowingShift(ActivationKey key, quint64 flags);
