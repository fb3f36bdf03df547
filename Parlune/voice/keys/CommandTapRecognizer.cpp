/*
 * Follows one press of left Command across events: its press opens the attempt, other input spoils
 * it, and its release judges it and clears the state for the next.
 */
#include "voice/keys/CommandTapRecognizer.h"

bool CommandTapRecognizer::handle(const KeyEvent &event)
{
    if (event.kind == KeyEvent::Kind::FlagsChanged && event.key == KeyCodes::leftCommand) {
        if (event.flags & KeyCodes::commandFlag) {
            // Further flag changes while the key is down keep the first press time.
            if (!m_cmdDown) {
                m_cmdDown = true;
                // A tap is the key alone: another modifier already held makes it a chord.
                constexpr quint64 others = KeyCodes::shiftFlag | KeyCodes::controlFlag | KeyCodes::optionFlag | KeyCodes::rightCommandBit;
                m_seenKeyWhileCmd = (event.flags & others) != 0 || KeyEvent::pressIsChord(event.flags);
                m_cmdDownAt = event.timeMs;
            }
            return false;
        }
        if (!m_cmdDown)
            return false;
        const qint64 heldMs = m_cmdDownAt ? event.timeMs - *m_cmdDownAt : 0;
        const bool seen = m_seenKeyWhileCmd;
        m_cmdDown = false;
        m_cmdDownAt.reset();
        m_seenKeyWhileCmd = false;
        // The limit is inclusive: with a 250 ms window, a press at 1000 counts when released at
        // 1250 but not at 1251.
        return !seen && heldMs <= m_tapWindowMs;
    }
    if (event.kind == KeyEvent::Kind::FlagsChanged || event.joinsChord()) {
        if (m_cmdDown)
            m_seenKeyWhileCmd = true;
    }
    return false;
}
