#pragma once

#include "voice/keys/ParluneAction.h"
#include "voice/keys/ParluneKeySlot.h"

#include <QList>
#include <QString>

// The chord of keys bound to each action, read from the user defaults with built-in defaults.
class BindingStore
{
public:
    static inline const QString didChange = QStringLiteral("Parlune.bindings.didChange");

    // One to three key slots, in stored order. Chat and dictate share one binding; with nothing
    // stored for them it is the activation key the user picked.
    static QList<ParluneKeySlot> chord(ParluneAction action);

    // Names of the older single-key entry and of the chord entry.
    static QString key(ParluneAction action);
    static QString chordKey(ParluneAction action);
};
