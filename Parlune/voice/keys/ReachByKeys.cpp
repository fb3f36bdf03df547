/*
 * Builds the sentence that tells the user which keys reach Parlune. keysSentence first tries the
 * keys the desktop's shortcut service reports as bound; if these give no phrase, it falls back to
 * the current gesture keys and the pill's chord. Both ways collect lower-case phrases, join them,
 * raise the first letter and add a full stop. withoutTray wraps the result in the notice for a
 * desktop with no tray icons.
 */
#include "voice/keys/ReachByKeys.h"

#include "platform/DesktopSession.h"
#include "platform/DesktopShortcutStatus.h"
#include "voice/keys/GestureKeys.h"
#include "voice/keys/HotkeyRegistration.h"

#include <QStringList>

#include <algorithm>

namespace ReachByKeys {

namespace {
QString joined(const QStringList &parts)
{
    // An empty list gives an empty string here, which keeps constLast below from an empty list.
    // Two parts give "a, and b", three give "a, b, and c".
    if (parts.size() <= 1)
        return parts.join(QString());
    return parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(", and ") + parts.constLast();
}

// The keys the desktop's shortcut service bound, where it carries them.
bool pillKeptByDesktop(const DesktopShortcutStatus &status)
{
    const QList<DesktopShortcutStatus::KeptKey> kept = status.keptByDesktop(DesktopShortcutStatus::usualKeys());
    return std::any_of(kept.cbegin(), kept.cend(), [](const DesktopShortcutStatus::KeptKey &key) { return key.gesture == KeyGesture::Pill; });
}

QString boundByTheDesktop(const DesktopShortcutStatus &status)
{
    QStringList parts;
    for (const DesktopShortcutStatus::Binding &binding : status.bindings()) {
        // A gesture the service reports without a key gets no phrase.
        if (binding.bound.isEmpty())
            continue;
        switch (binding.gesture) {
        case KeyGesture::Dictation: parts << QStringLiteral("hold %1 to dictate").arg(DesktopShortcutStatus::boundName(binding.bound)); break;
        case KeyGesture::Pill: parts << QStringLiteral("press %1 for the chat pill").arg(DesktopShortcutStatus::boundName(binding.bound)); break;
        case KeyGesture::Notch: parts << QStringLiteral("press %1 for the dashboard").arg(DesktopShortcutStatus::boundName(binding.bound)); break;
        // These two have no phrase, so if only they are bound the result is empty and keysSentence
        // falls back to the gesture keys.
        case KeyGesture::AICommand:
        case KeyGesture::PushToTalk: break;
        }
    }
    return joined(parts);
}
} // namespace

QString keysSentence()
{
    const DesktopShortcutStatus &status = DesktopShortcutStatus::shared();
    if (status.keys() == DesktopShortcutStatus::Keys::Bound) {
        QString bound = boundByTheDesktop(status);
        // Besides choosing the fallback, this guards at(0) below.
        if (!bound.isEmpty()) {
            if (status.dashboardWithoutKey())
                bound += QStringLiteral("; rest the pointer at the top centre of the screen for the dashboard");
            // Only the first letter is raised, so key names keep their own capitals.
            return bound.at(0).toUpper() + bound.mid(1) + u'.';
        }
    }

    const GestureKeys keys = GestureKeys::current();
    const QString activation = desktopKeyName(keySlot(keys.activation));
    QStringList parts;
    parts << QStringLiteral("hold %1 to dictate").arg(activation);
    // Another program holding the pill's chord, or the desktop keeping it, leaves the key alone.
    const QString pillChord = HotkeyRegistration::chordName(HotkeyRegistration::pillKeyCode, HotkeyRegistration::pillModifiers);
    if (HotkeyRegistration::shared().takenChord().isEmpty() && !pillKeptByDesktop(status))
        parts << QStringLiteral("press %1 or %2 for the chat pill").arg(activation, pillChord);
    else
        parts << QStringLiteral("press %1 for the chat pill").arg(activation);
    // With neither dashboard setting present, the sentence leaves the dashboard out.
    if (keys.dashboard)
        parts << QStringLiteral("press %1 for the dashboard").arg(desktopKeyName(keySlot(*keys.dashboard)));
    else if (keys.dashboardOnLeftCommand)
        parts << QStringLiteral("press %1 for the dashboard").arg(desktopKeyName(ParluneKeySlot::LeftCommand));
    QString sentence = joined(parts);
    // at(0) is valid because the dictation and pill phrases are added in every case.
    sentence = sentence.at(0).toUpper() + sentence.mid(1) + u'.';
    // On a Wayland desktop these keys reach Parlune only through bindings the user adds.
    if (const QString advice = DesktopSession::keyBindingAdvice(); !advice.isEmpty())
        sentence += u' ' + advice;
    return sentence;
}

QString withoutTray()
{
    return QStringLiteral("This desktop shows no tray icons, so Parlune has no icon to click. ") + keysSentence()
        + QStringLiteral(" Launching Parlune again, or running parlune --show, opens its dashboard.");
}

} // namespace ReachByKeys
