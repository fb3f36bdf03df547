/*
 * Builds the cards from which the user picks an activation key and records the choice. cards()
 * gathers the texts for each key, with GestureKeys deciding which advice and notes apply, and
 * passes them through DesktopTerms::say(). A card's "key" value comes back to choose(), which
 * updates the selection and writes it to ActivationKeyStore.
 */
#include "voice/keys/ActivationKeyPickerModel.h"

#include "platform/DesktopTerms.h"
#include "voice/keys/ActivationKeyStore.h"
#include "voice/keys/GestureKeys.h"

#include <QVariantMap>

ActivationKeyPickerModel::ActivationKeyPickerModel(QObject *parent)
    : ActivationKeyPickerModel(ActivationKeyStore::current(), parent)
{
}

// Starts from the given key without reading the store; choose() still writes to the store.
ActivationKeyPickerModel::ActivationKeyPickerModel(ActivationKey selected, QObject *parent)
    : QObject(parent)
    , m_selected(selected)
{
}

// Returns the text before DesktopTerms::say(); cards() applies that to everything it shows.
QString ActivationKeyPickerModel::adviceLine(ActivationKey key)
{
    switch (key) {
    case ActivationKey::Fn: return QStringLiteral("The default. Single press opens Parlune. Hold to dictate.");
    case ActivationKey::RightOption:
        return QStringLiteral("Right ⌥ only — left ⌥ keeps working as a normal modifier in other apps.");
    case ActivationKey::RightCommand:
        return QStringLiteral("Right ⌘ only — left ⌘ stays bound to your usual ⌘C / ⌘V / ⌘W shortcuts.");
    case ActivationKey::RightControl:
        return QStringLiteral("Right ⌃ only — only on full-size keyboards. MacBooks and compact Magic Keyboards don't have one.");
    case ActivationKey::LeftControl:
        return QStringLiteral("Left ⌃ pressed alone fires AI Command. ⌃+letter chords (terminal shortcuts, navigation) still "
                              "work: a key pressed with it makes a chord, which runs nothing.");
    }
    return {};
}

// Only Left Control can get a different text here, and only when picking it moves the AI command;
// the other keys keep their adviceLine().
QString ActivationKeyPickerModel::cardAdvice(ActivationKey key)
{
    // Left Control's own line promises the AI command's tap, which picking it gives up.
    if (key == ActivationKey::LeftControl && GestureKeys::withActivationKey(key).aiCommandMovedToShiftHold())
        return QStringLiteral("Left ⌃ only — ⌃+letter chords (terminal shortcuts, navigation) still work: a key pressed "
                              "with it makes a chord, which runs nothing.");
    return adviceLine(key);
}

// Worked out as if `key` were already picked, so each card tells what choosing it would change.
// Both notes can apply and are then joined by a space; with neither, the result is empty.
QString ActivationKeyPickerModel::noteLine(ActivationKey key)
{
    const GestureKeys keys = GestureKeys::withActivationKey(key);
    QStringList notes;
    if (keys.aiCommandMovedToShiftHold())
        notes << QStringLiteral("AI Command moves to Shift + hold of this key; pressed alone it opens chat, held it dictates.");
    if (keys.dashboardKeyLost())
        notes << QStringLiteral("This is your dashboard key: picking it leaves the dashboard to a rest of the pointer at the "
                                "top centre of the screen, and to the tray menu where the desktop shows one.");
    return notes.join(u' ');
}

namespace {
// The two Control keys share a glyph, so their cards differ by name and advice, not by key cap.
QString keyGlyph(ActivationKey key)
{
    switch (key) {
    case ActivationKey::Fn: return QStringLiteral("fn");
    case ActivationKey::RightOption: return QStringLiteral("⌥");
    case ActivationKey::RightCommand: return QStringLiteral("⌘");
    case ActivationKey::RightControl:
    case ActivationKey::LeftControl: return QStringLiteral("⌃");
    }
    return {};
}
} // namespace

QVariantList ActivationKeyPickerModel::cards() const
{
    QVariantList cards;
    for (const ActivationKey key : allActivationKeys()) {
        // The identifier is the one value not passed through say(): choose() must get back exactly
        // what toString() gave, or the lookup fails. The map's key names are plain strings, so
        // whatever reads the cards must use the same spelling.
        cards.append(QVariantMap{{QStringLiteral("key"), toString(key)},
                                 {QStringLiteral("name"), DesktopTerms::say(displayLabel(key))},
                                 // The key as this desktop names it, on a key cap, in place of the other
                                 // platform's glyph.
                                 {QStringLiteral("keyCap"), DesktopTerms::say(keyGlyph(key))},
                                 {QStringLiteral("advice"), DesktopTerms::say(cardAdvice(key))},
                                 {QStringLiteral("note"), DesktopTerms::say(noteLine(key))}});
    }
    return cards;
}

void ActivationKeyPickerModel::choose(const QString &key)
{
    // An unknown identifier leaves both the selection and the store untouched.
    const std::optional<ActivationKey> chosen = activationKeyFromString(key);
    if (!chosen)
        return;
    if (m_selected != *chosen) {
        // Assigned before the signal, so a directly connected slot already sees the new selection.
        m_selected = *chosen;
        Q_EMIT selectedChanged();
    }
    // Outside the comparison because the store may differ from this model: one built with Fn while
    // the store holds Right Option emits nothing on choose("fn"), yet still stores Fn.
    ActivationKeyStore::setCurrent(*chosen);
}
