#include "voice/keys/GestureKeys.h"

#include "voice/keys/BindingStore.h"

GestureKeys GestureKeys::resolve(ParluneKeySlot chat, ParluneKeySlot aiCommand, ParluneKeySlot dashboard)
{
    GestureKeys keys;
    // Left Command has no tap/hold detector of its own for these two: chat falls back to fn,
    // the AI command to left Control.
    keys.activation = activationKey(chat).value_or(ActivationKey::Fn);
    const ActivationKey ai = activationKey(aiCommand).value_or(ActivationKey::LeftControl);
    if (ai != keys.activation)
        keys.aiCommand = ai;
    keys.dashboardOnLeftCommand = dashboard == ParluneKeySlot::LeftCommand;
    if (const std::optional<ActivationKey> key = activationKey(dashboard); key && *key != keys.activation)
        keys.dashboard = key;
    return keys;
}

GestureKeys GestureKeys::current()
{
    return resolve(BindingStore::chord(ParluneAction::Chat).constFirst(), BindingStore::chord(ParluneAction::AiResponse).constFirst(),
                   BindingStore::chord(ParluneAction::OpenDashboard).constFirst());
}

GestureKeys GestureKeys::withActivationKey(ActivationKey key)
{
    return resolve(keySlot(key), BindingStore::chord(ParluneAction::AiResponse).constFirst(),
                   BindingStore::chord(ParluneAction::OpenDashboard).constFirst());
}
