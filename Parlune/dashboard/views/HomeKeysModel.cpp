/*
 * Builds the rows of a hotkey panel once, in the constructor, and afterwards answers which keys
 * belong to the selected action. Each row starts from the stored chord, is corrected for a key the
 * activation key has taken, and then gives way to a key bound by the desktop's shortcut service.
 * The corrected chords are kept in a map beside the rows, which is where the highlighted keys come
 * from. Only the selection and the two notices change later; the notices are read afresh on each
 * call.
 */
#include "dashboard/views/HomeKeysModel.h"

#include "platform/DesktopSession.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/DesktopTerms.h"
#include "voice/keys/BindingStore.h"
#include "voice/keys/GestureKeys.h"
#include "voice/keys/HotkeyRegistration.h"

namespace {
struct RowText {
    ParluneAction action;
    const char *symbol;
    const char *title;
    const char *subtitle;
    const char *description;
};

// The rows appear in this order. The chords are stored per action, so an action listed twice would
// keep only its last chord.
const RowText kRows[] = {
    {ParluneAction::Chat, "bubble.left.and.bubble.right", "Chat / Interview", "Chat pill + live interview mode",
     "Press your chat key anywhere on your computer. The chat pill floats up next to your cursor — type a question, "
     "paste a screenshot, or kick off a task. Turn on interview mode in the pill to have Parlune listen live, "
     "transcribe what's said, and answer in real time."},
    {ParluneAction::Dictate, "mic", "Dictation", "Hold-to-talk transcription",
     "Hold the chat key and start speaking. Parlune transcribes on-device and types the words wherever your cursor is. "
     "The full transcript is also kept on your clipboard."},
    {ParluneAction::OpenDashboard, "rectangle.topthird.inset.filled", "Open Dashboard", "Toggle the dashboard",
     "A press of the key alone (no other key held) toggles the Parlune dashboard — sidebar with Home / History / "
     "Profile / Settings. Press it again to close."},
    {ParluneAction::AiResponse, "wand.and.stars", "AI Response", "Auto-answer what's on screen",
     "Press the key alone and Parlune reads what's on your screen, finds the question or the field, and pastes an "
     "answer where your cursor is — it is on your clipboard too. Hold it and speak to tell Parlune what to write; "
     "the answer is pasted when you let go."},
};

// The other chords of this desktop that start the action: the pill's hot key (unless the desktop
// keeps it for itself, which the advice then says) and push-to-talk.
QString extraBadge(ParluneAction action)
{
    switch (action) {
    case ParluneAction::Chat: {
        const QString pill = DesktopShortcutStatus::pillTriggers().constFirst();
        // A non-empty answer means the desktop itself acts on this chord, so the row must not
        // offer it as a way to open the pill.
        if (!DesktopShortcutStatus::shared().desktopAction(pill).isEmpty())
            return {};
        return DesktopShortcutStatus::triggerName(pill);
    }
    case ParluneAction::Dictate: return QStringLiteral("Ctrl+Alt");
    case ParluneAction::OpenDashboard:
    case ParluneAction::AiResponse: return {};
    }
    return {};
}

// The key the desktop's shortcut service bound to the action, as the user reads it ("Pause"); ""
// where no service carries it. Over the desktop's own windows only that key reaches Parlune.
QString desktopBoundKey(ParluneAction action)
{
    // Only a starting value: the two cases that go on set it, and the other two return.
    KeyGesture gesture = KeyGesture::Dictation;
    switch (action) {
    case ParluneAction::Dictate: gesture = KeyGesture::Dictation; break;
    case ParluneAction::AiResponse: gesture = KeyGesture::AICommand; break;
    case ParluneAction::Chat:
    case ParluneAction::OpenDashboard: return {};
    }
    const DesktopShortcutStatus &status = DesktopShortcutStatus::shared();
    if (status.keys() != DesktopShortcutStatus::Keys::Bound)
        return {};
    // The first binding of the gesture that has a key wins; one with an empty `bound` is passed
    // over.
    for (const DesktopShortcutStatus::Binding &binding : status.bindings()) {
        if (binding.gesture == gesture && !binding.bound.isEmpty())
            return DesktopShortcutStatus::boundName(binding.bound);
    }
    return {};
}
} // namespace

HomeKeysModel::HomeKeysModel(QObject *parent)
    : QObject(parent)
{
    // Only the two notices follow these signals. The rows are constant, so changed bindings show
    // up in a newly built model.
    connect(&HotkeyRegistration::shared(), &HotkeyRegistration::changed, this, &HomeKeysModel::takenNoticeChanged);
    connect(&DesktopShortcutStatus::shared(), &DesktopShortcutStatus::changed, this, &HomeKeysModel::desktopAdviceChanged);
    const GestureKeys keys = GestureKeys::current();
    for (const RowText &row : kRows) {
        QList<ParluneKeySlot> chord = BindingStore::chord(row.action);
        QString triggerText = trigger(row.action) == ParluneTrigger::Hold ? QStringLiteral("HOLD") : QStringLiteral("PRESS");
        QString prefix;
        // A key the activation key took: the row names what starts the action instead.
        if (row.action == ParluneAction::AiResponse && keys.aiCommandMovedToShiftHold()) {
            // Shift goes into the badge text only. The chord holds just the activation key, so
            // that is the one key the illustration highlights for this row.
            chord = {keySlot(keys.activation)};
            triggerText = QStringLiteral("HOLD");
            prefix = QStringLiteral("Shift+");
        } else if (row.action == ParluneAction::OpenDashboard && keys.dashboardKeyLost()) {
            // An empty chord stands for "no key" from here on: the badge becomes the tray menu's,
            // the row adds no key of its own to the note, and nothing is highlighted.
            chord = {};
            triggerText = QStringLiteral("CLICK");
        }
        // Stored after the corrections above, so that highlightedIds() agrees with the badge.
        m_chords.insert(row.action, chord);
        QStringList badges;
        for (ParluneKeySlot slot : chord)
            badges.append(badge(slot));
        QString badgeText = chord.isEmpty() ? trayMenuBadge : prefix + badges.join(QLatin1Char('+'));
        QString extra = extraBadge(row.action);
        QStringList ownKeys;
        // Collected before the swap below, which may overwrite `extra`. The tray menu badge is
        // left out because it is not a key.
        for (const QString &own : {chord.isEmpty() ? QString() : badgeText, extra}) {
            if (!own.isEmpty())
                ownKeys.append(own);
        }
        // The desktop's key leads; Parlune's own still works over its windows and X programs.
        const QString bound = desktopBoundKey(row.action);
        // With badge "Menu", extra "Ctrl+Alt" and bound key "Pause", the row shows "Pause" with
        // "Menu" as its extra. Ctrl+Alt is no longer a badge, but it stays in `ownKeys` and so is
        // still named in the note.
        if (!bound.isEmpty() && bound != badgeText) {
            extra = chord.isEmpty() ? extra : badgeText;
            badgeText = bound;
        }
        // A key that the desktop bound as well works over every window, so it must not be listed
        // among the limited ones. When `bound` is empty this removes nothing, as no empty text was
        // added.
        ownKeys.removeAll(bound);
        m_rows.append(QVariantMap{
            {QStringLiteral("action"), toString(row.action)},
            {QStringLiteral("group"), group(row.action)},
            {QStringLiteral("symbol"), QString::fromUtf8(row.symbol)},
            {QStringLiteral("title"), QString::fromUtf8(row.title)},
            {QStringLiteral("subtitle"), QString::fromUtf8(row.subtitle)},
            {QStringLiteral("description"), DesktopTerms::say(QString::fromUtf8(row.description))},
            {QStringLiteral("trigger"), triggerText},
            {QStringLiteral("badge"), badgeText},
            {QStringLiteral("extraBadge"), extra},
            {QStringLiteral("nativeNote"), nativeWindowsNote(ownKeys, bound, DesktopSession::current())},
        });
    }
}

QString HomeKeysModel::badge(ParluneKeySlot slot)
{
    return desktopKeyName(slot);
}

QString HomeKeysModel::nativeWindowsNote(const QStringList &ownKeys, const QString &desktopKey,
                                         DesktopSession::Kind session)
{
    if (session != DesktopSession::Kind::Wayland || ownKeys.isEmpty())
        return {};
    // Picks singular or plural verbs. With `ownKeys` {"Menu", "Ctrl+Alt"} and desktop key "Pause"
    // the note reads "Pause works over every window; Menu and Ctrl+Alt work only while …".
    const bool one = ownKeys.size() == 1;
    const QString keys = ownKeys.join(QStringLiteral(" and "));
    const QString where = QStringLiteral("only while Parlune's or an X program's window is in front");
    if (desktopKey.isEmpty())
        return QStringLiteral("Over native Wayland windows %1 %2 nothing: %3 %4.")
            .arg(keys, one ? QStringLiteral("does") : QStringLiteral("do"), one ? QStringLiteral("it works") : QStringLiteral("they work"), where);
    return QStringLiteral("%1 works over every window; %2 %3 %4.")
        .arg(desktopKey, keys, one ? QStringLiteral("works") : QStringLiteral("work"), where);
}

QString HomeKeysModel::keyId(ParluneKeySlot slot)
{
    // These texts have to match the key identifiers used by the illustration; a slot outside the
    // list gives an empty one.
    switch (slot) {
    case ParluneKeySlot::Fn: return QStringLiteral("fn");
    case ParluneKeySlot::RightOption: return QStringLiteral("ropt");
    case ParluneKeySlot::RightCommand: return QStringLiteral("rcmd");
    case ParluneKeySlot::RightControl: return QStringLiteral("rctrl");
    case ParluneKeySlot::LeftControl: return QStringLiteral("lctrl");
    case ParluneKeySlot::LeftCommand: return QStringLiteral("lcmd");
    }
    return {};
}

QString HomeKeysModel::group(ParluneAction action)
{
    // Dictation borrows the chat row's group, so selecting either gives the same selectedGroup and
    // both rows light up.
    return action == ParluneAction::Dictate ? toString(ParluneAction::Chat) : toString(action);
}

ParluneTrigger HomeKeysModel::trigger(ParluneAction action)
{
    return action == ParluneAction::Dictate ? ParluneTrigger::Hold : ParluneTrigger::Tap;
}

QString HomeKeysModel::desktopAdvice() const
{
    return DesktopSession::keyBindingAdvice();
}

QStringList HomeKeysModel::highlightedIds() const
{
    // Uses the chord of the selected action itself, not of its group. An action whose chord was
    // emptied gives an empty list.
    QStringList ids;
    for (ParluneKeySlot slot : m_chords.value(m_selected))
        ids.append(keyId(slot));
    return ids;
}

void HomeKeysModel::select(const QString &action)
{
    const std::optional<ParluneAction> chosen = parluneActionFromString(action);
    // Choosing the current action again emits nothing. Dictation after chat does count as a
    // change, although the group stays the same.
    if (!chosen || *chosen == m_selected)
        return;
    m_selected = *chosen;
    // This one signal refreshes the selection, its group and the highlighted keys, so it has to
    // follow the assignment.
    Q_EMIT selectedChanged();
}

QString HomeKeysModel::takenNotice() const
{
    // An empty chord means that no grab was refused, and the notice stays empty.
    const QString chord = HotkeyRegistration::shared().takenChord();
    if (chord.isEmpty())
        return {};
    // X11 does not say who holds a grab; the desktop's own shortcuts are the usual holder.
    return chord + QStringLiteral(" is taken: another program holds it, most likely your desktop's own keyboard "
                                  "shortcuts, so it does not open the pill. Free it in your desktop's settings and "
                                  "restart Parlune, or open the pill from the tray menu.");
}
