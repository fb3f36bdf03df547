#pragma once

#include "platform/KeyEvent.h"

#include <QString>

// Reports when an exact set of modifiers (Shift, Control, Option, Command) becomes held and
// when it stops being held; other flags such as Caps Lock or fn do not count. Another key or a
// pointer button going down while the set is held makes the chord a desktop shortcut (Ctrl+Alt+T,
// Ctrl+Alt+arrows, Ctrl+Alt+drag): that is reported once as a shortcut, and nothing more until the
// set is let go.
class PushToTalkRecognizer
{
public:
    enum class Change { None, Press, Release, Shortcut };
    struct Step {
        Change change = Change::None;
        QString log;
    };

    static constexpr quint64 comparedFlags = KeyCodes::shiftFlag | KeyCodes::controlFlag | KeyCodes::optionFlag | KeyCodes::commandFlag;

    explicit PushToTalkRecognizer(quint64 requiredFlags = KeyCodes::controlFlag | KeyCodes::optionFlag)
        : m_requiredFlags(requiredFlags)
    {
    }

    Step handle(const KeyEvent &event);
    // Back to released without reporting a release.
    void reset()
    {
        m_isHeld = false;
        m_isShortcut = false;
    }
    bool isHeld() const { return m_isHeld; }
    quint64 requiredFlags() const { return m_requiredFlags; }

    // "ctrl+opt" style names of the compared flags, "(none)" when none is set.
    static QString describe(quint64 flags);

private:
    quint64 m_requiredFlags;
    bool m_isHeld = false;
    // The held set went into a shortcut; it counts again once it has been let go.
    bool m_isShortcut = false;
};
