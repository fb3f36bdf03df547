#pragma once

#include <QObject>

// A system-wide key combination that this process takes for itself: while grabbed, the
// combination reaches only us.
class HotkeyGrabber : public QObject
{
    Q_OBJECT

public:
    struct Error {
        int status = 0;
        QString message;
    };

    using QObject::QObject;

    // What takes the keys, as a log reader should see it named ("the X11 key grab").
    virtual QString grabberName() const { return QStringLiteral("the key grab"); }

    // Takes `keyCode` (KeyCodes vocabulary) with exactly the given modifiers (Carbon-style bits:
    // Command 0x100, Shift 0x200, Option 0x800, Control 0x1000). Returns an id > 0; throws Error
    // when the combination cannot be taken (unknown key, held by another program, no display).
    virtual int grab(quint32 keyCode, quint32 modifiers) = 0;
    virtual void release(int id) = 0;
    // Takes `keyCode` alone and with Shift, whatever the lock keys, for a key that stands in for
    // one the window system has not (fn), so that no other program reacts to it. Its presses are
    // not reported through activated(): the listen-only key source still sees them. Returns an
    // id for release(); throws Error as grab() does.
    virtual int takeKey(quint32 keyCode) = 0;

Q_SIGNALS:
    // The combination `id` was pressed, once per press.
    void activated(int id);
};
