#pragma once

#include "platform/KeyboardHold.h"

#include <QPointer>

class X11HotkeyGrabber;

// The keyboard held through the hot keys' own connection: a press of the pill's key can become a
// hold before the application has read it, and a hold ends on that connection's thread after
// `longestMs`, however long the GUI thread is busy.
class X11KeyboardHold final : public KeyboardHold
{
    Q_OBJECT

public:
    explicit X11KeyboardHold(X11HotkeyGrabber *grabber, QObject *parent = nullptr);

    bool begin() override;
    QList<Press> end() override;
    bool isHolding() const override;
    void holdOnHotKey(bool hold) override;
    void setLongestMs(int ms) override;

private:
    QPointer<X11HotkeyGrabber> m_grabber;
};
