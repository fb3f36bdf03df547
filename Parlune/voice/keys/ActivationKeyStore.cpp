/*
 * Keeps the picked activation key as text in the user defaults; the value is stored before the
 * change is posted, so an observer that calls current() from its handler reads the new key.
 */
#include "voice/keys/ActivationKeyStore.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

ActivationKey ActivationKeyStore::current()
{
    const std::optional<QString> raw = UserDefaults::standard().string(defaultsKey);
    return raw ? activationKeyFromString(*raw).value_or(ActivationKey::Fn) : ActivationKey::Fn;
}

void ActivationKeyStore::setCurrent(ActivationKey key)
{
    UserDefaults::standard().setValue(defaultsKey, toString(key));
    NotificationCenter::defaultCenter().post(didChange, {{QStringLiteral("object"), toString(key)}});
}
