/*
 * Holds what the desktop answered about Parlune's keys and the paste key, and words it for the
 * views. The setters replace one part of the state and emit changed(); the sentences and key names
 * are worked out from that state at each call, so a listener has only to ask again. Keys arrive in
 * several notations (the portal's, plain descriptions, GNOME's angle brackets), and they are
 * compared by reducing each to a set of canonical words.
 */
#include "platform/DesktopShortcutStatus.h"

#include "platform/DesktopTerms.h"

#include <algorithm>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {
// A modifier under the names desktops give it, or the key itself in lower case.
QString canonicalKey(const QString &word)
{
    // Works on the lower-case form, so "LOGO", "Meta" and "Mod4" all become "super". A word with
    // no alias, such as "Shift" or "space", comes back merely trimmed and in lower case.
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("logo") || w == QLatin1String("meta") || w == QLatin1String("super") || w == QLatin1String("mod4"))
        return QStringLiteral("super");
    if (w == QLatin1String("ctrl") || w == QLatin1String("control") || w == QLatin1String("primary"))
        return QStringLiteral("ctrl");
    if (w == QLatin1String("alt") || w == QLatin1String("mod1"))
        return QStringLiteral("alt");
    return w;
}

// GNOME describes a bound shortcut as "Press <Shift><Super>space".
bool isGnomeDescription(const QString &description)
{
    // Either sign is enough: "Press Pause" has no bracket, and "<Super>space" has no prefix.
    return description.trimmed().startsWith(QLatin1String("Press ")) || description.contains(u'<');
}

// The keys of a trigger as the portal takes them ("LOGO+SHIFT+space") or as a desktop describes
// them ("Meta+Shift+Space", "Press <Shift><Super>space").
QStringList triggerWords(const QString &trigger)
{
    QString text = trigger.trimmed();
    // 6 is the length of "Press ", including its space.
    if (text.startsWith(QLatin1String("Press ")))
        text = text.mid(6).trimmed();
    if (!text.contains(u'<'))
        return text.split(u'+', Qt::SkipEmptyParts);
    // Matches either a name in brackets (group 1) or a run of text outside them (group 2):
    // "<Shift><Super>space" yields "Shift", "Super" and "space".
    static const QRegularExpression part(QStringLiteral("<([^<>]+)>|([^<>]+)"));
    QStringList words;
    for (auto it = part.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString word = (match.hasCaptured(1) ? match.captured(1) : match.captured(2)).trimmed();
        if (!word.isEmpty())
            words << word;
    }
    return words;
}

// A set, so the order of the modifiers does not count: "LOGO+SHIFT+space" and "Press
// <Shift><Super>space" both give {super, shift, space}.
QSet<QString> keySet(const QString &trigger)
{
    QSet<QString> keys;
    for (const QString &word : triggerWords(trigger))
        keys.insert(canonicalKey(word));
    return keys;
}

QString joinedNames(const QStringList &names)
{
    // Covers the empty list too, for which constLast() below must not be called. Three names
    // become "a, b and c".
    if (names.size() <= 1)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.constLast();
}
} // namespace

DesktopShortcutStatus &DesktopShortcutStatus::shared()
{
    static DesktopShortcutStatus status;
    return status;
}

void DesktopShortcutStatus::setWaiting()
{
    m_keys = Keys::Waiting;
    // An earlier answer no longer holds; pillKey() and dashboardWithoutKey() would otherwise go on
    // reading its keys.
    m_bindings.clear();
    Q_EMIT changed();
}

void DesktopShortcutStatus::setAsking()
{
    m_keys = Keys::Asking;
    m_bindings.clear();
    Q_EMIT changed();
}

void DesktopShortcutStatus::setBound(const QList<Binding> &bindings)
{
    m_keys = Keys::Bound;
    m_bindings = bindings;
    Q_EMIT changed();
}

void DesktopShortcutStatus::setDeclined()
{
    m_keys = Keys::Declined;
    m_bindings.clear();
    Q_EMIT changed();
}

void DesktopShortcutStatus::setFailed(const QString &error)
{
    m_keys = Keys::Failed;
    // Read only by keysSentence() in the Failed state, so it need not be cleared when the state
    // moves on.
    m_error = error;
    Q_EMIT changed();
}

// Independent of the shortcut state: setting one never touches the other.
void DesktopShortcutStatus::setPasteKeys(PasteKeys state)
{
    m_pasteKeys = state;
    Q_EMIT changed();
}

void DesktopShortcutStatus::reset()
{
    m_keys = Keys::NotAsked;
    m_bindings.clear();
    m_error.clear();
    m_pasteKeys = PasteKeys::NotAsked;
    m_configurationRead = false;
    m_missingLines.clear();
    m_anyLine = false;
    m_arrived.clear();
    m_desktopBindings.clear();
    Q_EMIT changed();
}

void DesktopShortcutStatus::setDesktopBindings(const QList<DesktopBinding> &bindings)
{
    // An unchanged list emits nothing, so reading the settings again does not make the views
    // refresh.
    if (m_desktopBindings == bindings)
        return;
    m_desktopBindings = bindings;
    Q_EMIT changed();
}

QString DesktopShortcutStatus::desktopAction(const QString &portalTrigger) const
{
    for (const DesktopBinding &binding : m_desktopBindings) {
        // Compared as key sets, so the portal's form of the trigger matches the desktop's own
        // spelling. The first match gives the action.
        if (sameTrigger(portalTrigger, binding.accelerator))
            return binding.action;
    }
    return {};
}

QString DesktopShortcutStatus::freeTrigger(const QStringList &portalTriggers) const
{
    for (const QString &trigger : portalTriggers) {
        if (desktopAction(trigger).isEmpty())
            return trigger;
    }
    // Reached when the desktop keeps them all, so the result alone does not prove a key free; a
    // caller that needs to know asks desktopAction() again. An empty list gives an empty string.
    return portalTriggers.value(0);
}

QList<DesktopShortcutStatus::KeptKey> DesktopShortcutStatus::keptByDesktop(const QList<KeptKey> &wanted) const
{
    QList<KeptKey> kept;
    // A copy on purpose: the action is filled in on it while the caller's list stays as it was.
    for (KeptKey key : wanted) {
        key.action = desktopAction(key.trigger);
        if (!key.action.isEmpty())
            kept << key;
    }
    return kept;
}

QList<DesktopShortcutStatus::KeptKey> DesktopShortcutStatus::usualKeys()
{
    // The actions are left empty here; keptByDesktop() fills them in. The environment variable
    // replaces "Menu" whenever it is set, even to an empty value.
    return {
        {KeyGesture::Dictation, qEnvironmentVariable("PARLUNE_FN_KEYSYM", QStringLiteral("Menu")), {}},
        {KeyGesture::AICommand, QStringLiteral("Pause"), {}},
        {KeyGesture::Pill, pillTriggers().constFirst(), {}},
    };
}

QStringList DesktopShortcutStatus::pillTriggers()
{
    // The order is the order of preference: constFirst() is taken as the usual key, and
    // freeTrigger() stops at the first free one.
    return {QStringLiteral("LOGO+SHIFT+space"), QStringLiteral("LOGO+ALT+space"), QStringLiteral("LOGO+CTRL+space"),
            QStringLiteral("CTRL+ALT+space")};
}

QString DesktopShortcutStatus::keptKeysSentence() const
{
    QStringList kept;
    for (const KeptKey &key : keptByDesktop(usualKeys())) {
        // Both values go in with one arg() call, so a "%2" inside the desktop's own wording is not
        // taken for a placeholder.
        const QString keeps = QStringLiteral("%1 (\"%2\")").arg(triggerName(key.trigger), key.action);
        // Only the pill has other keys to fall back on. With LOGO+SHIFT+space kept by the desktop
        // and LOGO+ALT+space free, this is the latter.
        const QString instead = key.gesture == KeyGesture::Pill ? freeTrigger(pillTriggers()) : QString();
        // Where the desktop's shortcut service carries the keys, the pill asks it for a free one.
        if (m_keys != Keys::NotAsked && !instead.isEmpty() && desktopAction(instead).isEmpty())
            kept << QStringLiteral("%1, so Parlune asks it for %2 for the pill instead").arg(keeps, triggerName(instead));
        else
            kept << QStringLiteral("%1, so it does not reach %2").arg(keeps, gestureName(key.gesture));
    }
    if (kept.isEmpty())
        return {};
    return QStringLiteral("Your desktop keeps keys of Parlune's for itself: %1. Free them in your desktop's keyboard "
                          "settings to use them with Parlune.")
        .arg(joinedNames(kept));
}

void DesktopShortcutStatus::setConfiguredBindings(const QList<KeyGesture> &missing, bool anyBound)
{
    // Whether the configuration was read is part of the test: a first reading with no missing
    // gestures and no lines equals the initial values, and would otherwise be dropped.
    if (m_configurationRead && m_missingLines == missing && m_anyLine == anyBound)
        return;
    m_configurationRead = true;
    m_missingLines = missing;
    m_anyLine = anyBound;
    Q_EMIT changed();
}

void DesktopShortcutStatus::noteGestureArrived(KeyGesture gesture)
{
    // Each gesture is recorded once, so changed() is emitted for its first arrival and not at
    // every key press.
    if (m_arrived.contains(gesture))
        return;
    m_arrived << gesture;
    Q_EMIT changed();
}

QString DesktopShortcutStatus::bindingLinesSentence() const
{
    if (!m_configurationRead)
        return {};
    QString lines;
    // Tested before the missing list, which is not consulted when there are no lines at all.
    if (!m_anyLine) {
        lines = QStringLiteral("Your sway configuration does not have these lines yet.");
    } else if (!m_missingLines.isEmpty()) {
        QStringList names;
        for (const KeyGesture gesture : m_missingLines)
            names << gestureName(gesture);
        lines = QStringLiteral("Your sway configuration has some of these lines; those for %1 are missing.").arg(joinedNames(names));
    } else {
        lines = QStringLiteral("Your sway configuration has these lines.");
    }
    // Said whatever the configuration holds: arrivals are recorded separately from the lines that
    // were read.
    if (m_arrived.isEmpty())
        return lines + QStringLiteral(" No key has reached Parlune through them yet.");
    QStringList names;
    for (const KeyGesture gesture : m_arrived)
        names << gestureName(gesture);
    return lines + QStringLiteral(" Keys have reached Parlune through them: %1.").arg(joinedNames(names));
}

QString DesktopShortcutStatus::triggerName(const QString &portalTrigger)
{
    QStringList names;
    // Unlike keySet(), this keeps the order in which the keys were written.
    for (const QString &word : portalTrigger.split(u'+', Qt::SkipEmptyParts)) {
        const QString key = canonicalKey(word);
        if (key == QLatin1String("super"))
            names << DesktopTerms::logoKeyName();
        else if (key == QLatin1String("ctrl"))
            names << QStringLiteral("Ctrl");
        else if (key == QLatin1String("alt"))
            names << QStringLiteral("Alt");
        else if (key == QLatin1String("shift"))
            names << QStringLiteral("Shift");
        else
            names << word.left(1).toUpper() + word.mid(1);
    }
    return names.join(u'+');
}

QString DesktopShortcutStatus::boundName(const QString &description)
{
    if (!isGnomeDescription(description))
        return description;
    // Joining with "+" gives the portal's form, which triggerName() splits again, so GNOME's keys
    // get the same names as Parlune's own triggers.
    return triggerName(triggerWords(description).join(u'+'));
}

bool DesktopShortcutStatus::sameTrigger(const QString &portalTrigger, const QString &description)
{
    // An empty description means no key was bound. Without this test it would equal an empty
    // trigger, since both give an empty set.
    return !description.isEmpty() && keySet(portalTrigger) == keySet(description);
}

QString DesktopShortcutStatus::gestureName(KeyGesture gesture)
{
    switch (gesture) {
    case KeyGesture::Dictation: return QStringLiteral("dictation");
    case KeyGesture::AICommand: return QStringLiteral("the AI command");
    case KeyGesture::PushToTalk: return QStringLiteral("push-to-talk");
    case KeyGesture::Notch: return QStringLiteral("the dashboard");
    case KeyGesture::Pill: return QStringLiteral("the pill");
    }
    return {};
}

// Each state but Bound returns its sentence from the switch; Bound goes on to compare the keys
// asked for with those received. The advice for hand-made bindings is appended where the service
// carries no key, but not while the desktop's dialog awaits an answer.
QString DesktopShortcutStatus::keysSentence(const QString &fallback) const
{
    const QString onlyInFront = QStringLiteral("until then they reach Parlune only while one of its windows is in front.");
    switch (m_keys) {
    case Keys::NotAsked:
        return {};
    case Keys::Waiting:
        return QStringLiteral("Your desktop passes Parlune its keys from every program once you allow them: Settings → "
                              "Permissions → Keyboard shortcuts → Ask. Until then they reach Parlune only while one of "
                              "its windows is in front.\n")
            + fallback;
    case Keys::Asking:
        return QStringLiteral("Parlune asked your desktop to pass it its keys from every program. Confirm them in the "
                              "dialog your desktop shows; ")
            + onlyInFront;
    case Keys::Declined:
        return QStringLiteral("You declined Parlune's keys in your desktop's dialog, so they reach Parlune only while one "
                              "of its windows is in front. To use them everywhere, ask again in Settings → Permissions.\n")
            + fallback;
    case Keys::Failed:
        return QStringLiteral("Your desktop's shortcut service could not bind Parlune's keys (%1), so they reach Parlune "
                              "only while one of its windows is in front.\n")
                   .arg(m_error)
            + fallback;
    case Keys::Bound:
        break;
    }
    QStringList passed;
    QStringList changedKeys;
    QStringList unbound;
    for (const Binding &binding : m_bindings) {
        const QString what = gestureName(binding.gesture);
        if (binding.bound.isEmpty()) {
            // A gesture that neither asked for a key nor got one is passed over without a word;
            // only an unmet wish is reported.
            if (!binding.preferred.isEmpty())
                unbound << what;
            continue;
        }
        passed << QStringLiteral("%1 for %2").arg(boundName(binding.bound), what);
        // Compared by keys and not by text, so another spelling is no change. For
        // LOGO+SHIFT+space, "Press <Shift><Super>space" passes, while "Press <Alt><Super>space" is
        // reported. Without a preferred key there is nothing to differ from.
        if (!binding.preferred.isEmpty() && !sameTrigger(binding.preferred, binding.bound)) {
            changedKeys << QStringLiteral("%1 is on %2, not %3").arg(what, boundName(binding.bound), triggerName(binding.preferred));
        }
    }
    // The desktop can answer with no key at all. This is the one outcome of Bound that adds the
    // fallback, and the unbound gestures are not listed, as the sentence covers them all.
    if (passed.isEmpty()) {
        return QStringLiteral("Your desktop took Parlune's shortcuts but bound no key to them, so the keys reach Parlune "
                              "only while one of its windows is in front. Give them keys in your desktop's shortcut "
                              "settings (under Parlune).\n")
            + fallback;
    }
    QString sentence = QStringLiteral("The keys your desktop actually bound for Parlune, heard in every program: %1.")
                           .arg(joinedNames(passed));
    if (!changedKeys.isEmpty()) {
        sentence += QStringLiteral(" Your desktop chose other keys than Parlune's: %1. Use those, or change them in your "
                                   "desktop's shortcut settings.")
                        .arg(joinedNames(changedKeys));
    }
    if (!unbound.isEmpty()) {
        sentence += QStringLiteral(" No key reaches %1 from other programs; give it one in your desktop's shortcut settings.")
                        .arg(joinedNames(unbound));
    }
    return sentence;
}

QString DesktopShortcutStatus::pasteSentence() const
{
    switch (m_pasteKeys) {
    // Both return nothing: no service is involved, or the paste key may already be typed.
    case PasteKeys::NotAsked:
    case PasteKeys::Allowed:
        return {};
    case PasteKeys::Waiting:
        return QStringLiteral("Parlune types the paste key into other programs once you allow it: Settings → Permissions "
                              "→ Remote desktop keyboard → Ask. Until then your words are copied and you press Ctrl+V.");
    case PasteKeys::Asking:
        return QStringLiteral("Parlune asked your desktop to let it type the paste key. Allow it in the dialog your "
                              "desktop shows; until then your words are copied and you press Ctrl+V.");
    case PasteKeys::Declined:
        return QStringLiteral("You declined Parlune's keyboard in your desktop's dialog, so Parlune cannot paste for you: "
                              "your words are copied and you press Ctrl+V. To let it paste, ask again in Settings → Permissions.");
    case PasteKeys::Failed:
        return QStringLiteral("Your desktop's remote-control service would not let Parlune type the paste key, so your words "
                              "are copied and you press Ctrl+V.");
    }
    return {};
}

QString DesktopShortcutStatus::pillKey() const
{
    switch (m_keys) {
    case Keys::NotAsked: {
        const QString usual = pillTriggers().constFirst();
        // With no service to ask for another key, the alternatives in pillTriggers() are not
        // tried: either the usual key is free, or no key is named.
        return desktopAction(usual).isEmpty() ? triggerName(usual) : QString();
    }
    case Keys::Waiting:
    // The desktop has not answered yet, so this names the key by the same choice that
    // keptKeysSentence() announces.
    case Keys::Asking: return triggerName(freeTrigger(pillTriggers()));
    case Keys::Bound:
        for (const Binding &binding : m_bindings) {
            if (binding.gesture == KeyGesture::Pill)
                return boundName(binding.bound);
        }
        return {};
    case Keys::Declined:
    case Keys::Failed: return {};
    }
    return {};
}

bool DesktopShortcutStatus::dashboardWithoutKey() const
{
    if (m_keys == Keys::NotAsked)
        return false;
    // An empty list also counts as no key, so this is already true in the Waiting and Asking
    // states, whose setters clear the bindings.
    return std::none_of(m_bindings.cbegin(), m_bindings.cend(),
                        [](const Binding &binding) { return binding.gesture == KeyGesture::Notch && !binding.bound.isEmpty(); });
}
