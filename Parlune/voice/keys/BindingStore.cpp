/*
 * Finds an action's keys by trying three sources in turn: the stored chord list, the older
 * single-key entry, then a built-in default. Nothing is cached, so each call reflects the defaults
 * as they stand. The result is never empty, and GestureKeys relies on that when it takes
 * constFirst().
 */
#include "voice/keys/BindingStore.h"

#include "platform/UserDefaults.h"
#include "voice/keys/ActivationKeyStore.h"

namespace {
// Dictate borrows Chat's segment, so both actions read the same entries and cannot drift apart.
QString segment(ParluneAction action)
{
    return action == ParluneAction::Dictate ? toString(ParluneAction::Chat) : toString(action);
}

ParluneKeySlot builtIn(ParluneAction action)
{
    switch (action) {
    case ParluneAction::Chat:
    case ParluneAction::Dictate:
        // The picker stores the activation key and nothing else; without this the pick would
        // never reach the detector.
        return keySlot(ActivationKeyStore::current());
    case ParluneAction::OpenDashboard: return ParluneKeySlot::RightOption;
    case ParluneAction::AiResponse: return ParluneKeySlot::LeftControl;
    }
    return ParluneKeySlot::Fn;
}
} // namespace

QString BindingStore::key(ParluneAction action)
{
    return QStringLiteral("Parlune.binding.") + segment(action) + QStringLiteral(".v1");
}

QString BindingStore::chordKey(ParluneAction action)
{
    return QStringLiteral("Parlune.chord.") + segment(action) + QStringLiteral(".v2");
}

QList<ParluneKeySlot> BindingStore::chord(ParluneAction action)
{
    const UserDefaults &defaults = UserDefaults::standard();
    if (const std::optional<QVariantList> entries = defaults.array(chordKey(action))) {
        QList<ParluneKeySlot> found;
        bool allStrings = true;
        for (const QVariant &entry : *entries) {
            // One entry that is not a string voids the whole list, while a string that names no
            // slot is only skipped: one unknown name and two known ones give a two-key chord.
            if (entry.metaType().id() != QMetaType::QString) {
                allStrings = false;
                break;
            }
            if (const auto slot = parluneKeySlotFromString(entry.toString()))
                found.append(*slot);
        }
        if (allStrings && !found.isEmpty())
            return found.mid(0, 3);
    }
    if (const std::optional<QString> single = defaults.string(key(action))) {
        if (const auto slot = parluneKeySlotFromString(*single))
            return {*slot};
    }
    return {builtIn(action)};
}
