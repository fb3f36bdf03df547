/*
 * Follows one exact modifier set through three states: released, held, and spent on a shortcut.
 * The order of the checks in handle matters, since the set's flags look the same when held and
 * when spent.
 */
#include "voice/keys/PushToTalkRecognizer.h"

#include <QStringList>

PushToTalkRecognizer::Step PushToTalkRecognizer::handle(const KeyEvent &event)
{
    const quint64 flags = event.flags & comparedFlags;
    if (m_isShortcut) {
        // After Ctrl+Alt+T the set stays spent while T comes up; lifting Alt clears the mark, and
        // as m_isHeld is already false no release is reported.
        if (flags == m_requiredFlags)
            return {};
        m_isShortcut = false;
    }
    // This comes before the exact match below, which would take T for a set simply still held.
    if (m_isHeld && event.joinsChord()) {
        m_isHeld = false;
        m_isShortcut = true;
        return {Change::Shortcut, QStringLiteral("Brenvoll PTT: SHORTCUT flags=") + describe(flags)};
    }
    if (flags == m_requiredFlags) {
        if (m_isHeld)
            return {};
        // Control+Alt pressed during a drag, or while the keys go to a window we cannot hear whole.
        if (KeyEvent::pressIsChord(event.flags)) {
            // Marked as spent, or the next event with the same flags could report a press.
            m_isShortcut = true;
            return {};
        }
        m_isHeld = true;
        return {Change::Press, QStringLiteral("Brenvoll PTT: DOWN flags=") + describe(flags)};
    }
    if (!m_isHeld)
        return {};
    // Adding Shift ends the hold just as lifting a key does, since the match is exact.
    m_isHeld = false;
    return {Change::Release, QStringLiteral("Brenvoll PTT: UP flags=") + describe(flags)};
}

QString PushToTalkRecognizer::describe(quint64 flags)
{
    QStringList names;
    if (flags & KeyCodes::commandFlag)
        names << QStringLiteral("cmd");
    if (flags & KeyCodes::controlFlag)
        names << QStringLiteral("ctrl");
    if (flags & KeyCodes::optionFlag)
        names << QStringLiteral("opt");
    if (flags & KeyCodes::shiftFlag)
        names << QStringLiteral("shift");
    return names.isEmpty() ? QStringLiteral("(none)") : names.join(QLatin1Char('+'));
}
