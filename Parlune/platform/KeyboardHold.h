#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <vector>

// Holds the whole keyboard for a moment, for a window that is about to take the keys: what the
// user types between the key that opens it and its focus is kept for it instead of reaching the
// program beneath, however long a loaded machine takes to show that window. Only a window that
// has not shown after `longestMs` (an application that hangs) gives the keyboard back to the
// user; what was held stays for the window all the same.
class KeyboardHold : public QObject
{
    Q_OBJECT

public:
    // One key press typed during the hold: a Qt key code, its modifiers and the text it types.
    struct Press {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };

    static constexpr int longestMs = 30000;
    // The instance name (WM_CLASS) of a window that takes the keys only to hold them for another
    // window of Parlune's: never the window in front that a panel hands the keys back to.
    static constexpr const char *standInInstance = "parlune-pill-keys";

    using QObject::QObject;

    // Takes the keyboard; false when it cannot (another program holds it, no display).
    virtual bool begin() = 0;
    // Gives the keyboard back and returns the presses typed during the hold, oldest first.
    virtual QList<Press> end() = 0;
    virtual bool isHolding() const = 0;
    // Whether the next press of the hot key holds the keyboard by itself, before the application
    // has read it (the key is about to open the window).
    virtual void holdOnHotKey(bool hold) { Q_UNUSED(hold); }
    // The keys (X keycodes) the display server held down as the hold began, of which nothing came
    // since: the server takes a press of one for the same key still down and lets only its
    // release through to the window the keys go to next. Read after end().
    virtual std::vector<unsigned int> keysStillDown() const { return {}; }
    // How long a hold may last before the keyboard goes back to the user (longestMs unless set).
    virtual void setLongestMs(int ms) { Q_UNUSED(ms); }

Q_SIGNALS:
    // The hold ran `longestMs` and gave the keyboard back by itself; its presses stay for end().
    void expired();
};
