#pragma once

#include "platform/KeyEvent.h"

#include <QObject>

// System-wide, listen-only keyboard events: what is pressed in any application, never delayed,
// changed or swallowed. One source serves every key watcher of the process.
class KeyEventSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // What reads the keys, as a log reader should see it named ("the X11 key reader").
    virtual QString readerName() const { return QStringLiteral("the key reader"); }
    // Whether events are flowing (the connection to the window system is open).
    virtual bool isConnected() const = 0;
    // Opens the connection again when it is closed; returns whether it is open afterwards.
    virtual bool reconnect() = 0;
    // Delivers events that have arrived but not been handed out yet, so that a timer that
    // fires while its key's release is still waiting sees the release first.
    virtual void deliverPending() {}
    // Compares the keys it holds as down with the keyboard as it is now and reports any press
    // or release it missed, as ordinary events.
    virtual void resynchronise() {}

Q_SIGNALS:
    void keyEvent(const KeyEvent &event);
    // The connection went away; no events arrive until reconnect() succeeds.
    void disconnected();
};
