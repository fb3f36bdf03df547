#pragma once

#include "voice/keys/ActivationKey.h"
#include "voice/keys/ParluneKeySlot.h"

#include <optional>

// Which key starts which gesture once the three key watchers have settled who watches what: the
// activation key's detector keeps its key, and a key it shares with the AI command or the
// dashboard means one thing per gesture (tap, hold, Shift+hold). The application installs the
// detectors from this, and the picker and the home tab name the keys from it, so what they say
// is what works.
struct GestureKeys {
    // Tap: chat; hold: dictation; Shift+hold: AI command.
    ActivationKey activation = ActivationKey::Fn;
    // Tap and hold of its own key; none when that key is the activation key, where only
    // Shift+hold of the activation key starts the AI command.
    std::optional<ActivationKey> aiCommand;
    // The dashboard's tap; none when it is bound to left Command (the left-Command tap detector
    // serves it) or when its key is the activation key (the tray menu still opens it).
    std::optional<ActivationKey> dashboard;
    bool dashboardOnLeftCommand = false;

    // From the first keys of the three actions' chords.
    static GestureKeys resolve(ParluneKeySlot chat, ParluneKeySlot aiCommand, ParluneKeySlot dashboard);
    // From the stored bindings (the picked activation key for chat when no chord is stored).
    static GestureKeys current();
    // What picking `key` as the activation key would give with the other bindings as stored.
    static GestureKeys withActivationKey(ActivationKey key);

    // Whether the AI command lost its own key to the activation key.
    bool aiCommandMovedToShiftHold() const { return !aiCommand; }
    // Whether the dashboard lost its key to the activation key.
    bool dashboardKeyLost() const { return !dashboard && !dashboardOnLeftCommand; }
};
