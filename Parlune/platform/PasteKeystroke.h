#pragma once

#include <QObject>

#include <optional>

// The synthetic paste key sent to whatever window has the keyboard focus, and word of when
// another application has read the clipboard we put up.
class PasteKeystroke : public QObject
{
    Q_OBJECT

public:
    // Editors paste on Ctrl+V; most terminals take Ctrl+Shift+V (Ctrl+V is a control byte to
    // their shell); xterm and its kin paste the primary selection on Shift+Insert; Emacs yanks
    // the clipboard on Ctrl+Y (Ctrl+V is its page down).
    enum class Chord { ControlV, ControlShiftV, ShiftInsert, ControlY };
    struct Keys {
        Chord chord = Chord::ControlV;
        bool spaceFirst = false; // a space key before the chord: the separator of a chained insert
        friend bool operator==(const Keys &, const Keys &) = default;
    };

    using QObject::QObject;

    // Presses and releases `keys` with no other modifier held; false when no key could be sent.
    virtual bool postPaste(Keys keys) = 0;
    // Whether the next paste's keys can type a chained insert's space as a key pressed and released
    // at once. Where a key's release must wait for the desktop's answer to its press, a space
    // would be held down meanwhile, and the desktop's key repeat would type more: the space then
    // goes in the pasted text.
    virtual bool typesSpace() { return true; }
    // The chord to send for `wanted` in the keyboard layout in use: where the layout has no key for
    // its letter (a Cyrillic layout alone), Shift+Insert, which pastes in editors, browsers,
    // terminals and Emacs alike once both selections hold the text.
    virtual Chord typableChord(Chord wanted) { return wanted; }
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

    // Whether a window other than the program in front holds the keyboard (an active grab by
    // another program, as a password dialog or an open menu holds it, or the input focus in
    // another program's window): keys sent now would reach it. False where that cannot be told.
    virtual bool keyboardHeldElsewhere() { return false; }

    // Whether the program with the keyboard focus has taken note of the clipboard as it is now.
    // Toolkits that switch their paste action on and off by what the clipboard offers ask about it
    // each time it changes hands, and ignore the paste key until they have the answer. True where
    // that cannot be told, and for programs seen to paste without asking first.
    virtual bool focusKnowsClipboard() const { return true; }
    // Asks the program with the keyboard focus to answer (an X11 ping) after whatever it heard of
    // the clipboard changing hands: one that answers without having asked about it does not watch
    // the clipboard, and one that asked is asked again until it answers having asked nothing more
    // (its reads of the change are over before the paste key); focusAnswered() says when. False
    // when it cannot be asked (then only a short wait tells).
    virtual bool probeFocus() { return false; }
    // Whether this sender can tell which program read the clipboard: then pasteFetched() says the
    // paste landed, and its absence that it did not.
    virtual bool tellsReader() const { return false; }
    // After postPaste(): whether the program the keys went to has read what they paste; nullopt
    // once another program holds the selection (its reads cannot be seen), or where not told.
    virtual std::optional<bool> pasteRead() const { return std::nullopt; }

Q_SIGNALS:
    // Another application read the clipboard (or primary selection) we own as text.
    void clipboardFetched();
    // Another application asked anything of the selections we own (their formats included); sent
    // once we have answered. A read is told by this first, then by the read's own signal.
    void clipboardAsked();
    // The program the last paste keys went to read what they paste as text (at each such read).
    void pasteFetched();
    // The program the last paste keys went to asked anything of the selections (formats, or a
    // format we do not hold); sent once we have answered.
    void pasteAsked();
    // The program asked by probeFocus() answered: focusKnowsClipboard() tells what it showed.
    void focusAnswered();
    // The desktop would not let the paste key go out: the text stays on the clipboard for the user
    // to paste, and `sentence` tells them so.
    void keysWithheld(const QString &sentence);
};
