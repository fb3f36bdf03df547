/*
 * Holds the name of the chord that could not be grabbed, empty for none, and signals when it
 * changes.
 */
#include "voice/keys/HotkeyRegistration.h"

#include "platform/DesktopTerms.h"
#include "platform/KeyEvent.h"

#include <QStringList>

HotkeyRegistration &HotkeyRegistration::shared()
{
    // Never deleted, so objects torn down late at exit can still reach it.
    static HotkeyRegistration *instance = new HotkeyRegistration;
    return *instance;
}

void HotkeyRegistration::setTakenChord(const QString &chord)
{
    // A repeated failure of the same chord emits nothing.
    if (chord == m_takenChord)
        return;
    m_takenChord = chord;
    Q_EMIT changed();
}

QString HotkeyRegistration::chordName(quint32 keyCode, quint32 modifiers)
{
    QStringList parts;
    if (modifiers & 0x1000)
        parts << QStringLiteral("Ctrl");
    if (modifiers & 0x800)
        parts << QStringLiteral("Alt");
    if (modifiers & 0x100)
        parts << DesktopTerms::logoKeyName();
    if (modifiers & 0x200)
        parts << QStringLiteral("Shift");
    // The order is fixed whatever the bits: 0x1200 with Space gives "Ctrl+Shift+Space", and key
    // code 12 without modifiers gives "key 12".
    parts << (keyCode == KeyCodes::space ? QStringLiteral("Space") : QStringLiteral("key %1").arg(keyCode));
    return parts.join(QLatin1Char('+'));
}
