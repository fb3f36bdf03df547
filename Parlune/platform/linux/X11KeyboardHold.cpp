/*
 * Forwards every request to the hot key grabber, which does the holding; once the grabber is
 * destroyed the QPointer reads null, and the calls do nothing or report no hold.
 */
#include "platform/linux/X11KeyboardHold.h"

#include "platform/Log.h"
#include "platform/linux/X11HotkeyGrabber.h"

PARLUNE_LOGGING_CATEGORY(lcKeyboardHold, "KeyboardHold")

X11KeyboardHold::X11KeyboardHold(X11HotkeyGrabber *grabber, QObject *parent)
    : KeyboardHold(parent)
    , m_grabber(grabber)
{
    if (!grabber)
        return;
    // With `this` as context the lambda runs on this object's thread even when the signal is
    // emitted from another, and the connection ends with this object.
    connect(grabber, &X11HotkeyGrabber::holdExpired, this, [this] {
        Log::line(lcKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: the hold ran out and gave the keyboard back"));
        Q_EMIT expired();
    });
}

bool X11KeyboardHold::begin()
{
    if (!m_grabber || !m_grabber->beginHold())
        return false;
    Log::line(lcKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: the keys are held for the pill"));
    return true;
}

QList<KeyboardHold::Press> X11KeyboardHold::end()
{
    return m_grabber ? m_grabber->endHold() : QList<Press>();
}

bool X11KeyboardHold::isHolding() const
{
    return m_grabber && m_grabber->isHolding();
}

void X11KeyboardHold::holdOnHotKey(bool hold)
{
    if (m_grabber)
        m_grabber->setHoldOnPress(hold);
}

void X11KeyboardHold::setLongestMs(int ms)
{
    if (m_grabber)
        m_grabber->setHoldLongestMs(ms);
}
