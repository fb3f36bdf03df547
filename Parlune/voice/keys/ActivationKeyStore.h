#pragma once

#include "voice/keys/ActivationKey.h"

#include <QString>

// The activation key the user picked, kept in the user defaults.
class ActivationKeyStore
{
public:
    static inline const QString didChange = QStringLiteral("Parlune.activationKey.didChange");
    static inline const QString defaultsKey = QStringLiteral("Parlune.activationKey.v1");

    // fn when nothing, or something that names no activation key, is stored.
    static ActivationKey current();
    // Stores the key and announces it (userInfo "object": the raw value), also when unchanged.
    static void setCurrent(ActivationKey key);
};
