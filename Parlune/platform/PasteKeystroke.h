#pragma once

#include <QObject>

// The synthetic paste key sent to whatever window has the keyboard focus, and word of when
// another application has read the clipboard we put up.
class PasteKeystroke : public QObject
{
    Q_OBJECT

public:
    // Editors paste on Ctrl+V; most terminals take Ctrl+Shift+V (Ctrl+V is a control byte to
    // their shell); xterm and its kin paste the primary selection on Shift+Insert.
    enum class Chord { ControlV, ControlShiftV, ShiftInsert };
    struct Keys {
        Chord chord = Chord::ControlV;
        bool spaceFirst = false; // a space key before the chord: the separator of a chained insert
        friend bool operator==(const Keys &, const Keys &) = default;
    };

    using QObject::QObject;

    // Presses and releases `keys` with no other modifier held; false when no key could be sent.
    virtual bool postPaste(Keys keys) = 0;
    // Whether the clipboard's current owner (and the primary selection's, with `primaryToo`) is
    // this process. A clipboard manager can take it over between our copy and the target's read.
    virtual bool ownsClipboard(bool primaryToo) const
    {
        Q_UNUSED(primaryToo);
        return true;
    }
    // Lets our next copy claim a selection with the display's current time, so that it can take
    // the selection back from a program that claimed it after our last event.
    virtual void catchUpWithDisplayTime() {}

Q_SIGNALS:
    // Another application asked for the contents of the clipboard (or primary selection) we own.
    void clipboardFetched();
    // The desktop would not let the paste key go out: the text stays on the clipboard for the user
    // to paste, and `sentence` tells them so.
    void keysWithheld(const QString &sentence);
};
