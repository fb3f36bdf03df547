/*
 * Hands out a function-local static, so a grabber is built at the first call that picks it, then
 * reused.
 */
#include "platform/linux/SessionScreenGrabber.h"

#include "platform/DesktopSession.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/wayland/WaylandScreenGrabber.h"

ScreenGrabber &sessionScreenGrabber()
{
    if (DesktopSession::isWayland()) {
        static WaylandScreenGrabber wayland;
        return wayland;
    }
    static X11ScreenGrabber x11;
    return x11;
}
