#pragma once

#include <QObject>

// The synthetic paste key (Ctrl+V) sent to whatever window has the keyboard focus, and word of
// when another application has read the clipboard we put up.
class PasteKeystroke : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Presses and releases the paste key with no other modifier; false when no key could be sent.
    virtual bool postPaste() = 0;

Q_SIGNALS:
    // Another application asked for the contents of the clipboard we own.
    void clipboardFetched();
    // The desktop would not let the paste key go out: the text stays on the clipboard for the user
    // to paste, and `sentence` tells them so.
    void keysWithheld(const QString &sentence);
};
