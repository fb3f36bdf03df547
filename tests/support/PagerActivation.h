#pragma once

// Qt's headers before the X ones, whose names clash with Qt's.
#include "support/EventLoop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Asks the window manager to activate `window`, as a pager does (window managers grant a pager
// whatever window is in front).
inline void activateAsPager(Display *display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

// The window the window manager names active on the root, or None.
inline Window activeWindow(Display *display)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    Window window = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && data && count == 1 && format == 32)
        window = Window(*reinterpret_cast<const long *>(data));
    if (data)
        XFree(data);
    return window;
}

// Asks as a pager until the window manager names `window` active: once it does, it has done with
// the window, and what the test writes on the root after is not overwritten.
inline bool bringToFront(Display *display, Window window)
{
    return EventLoop::runUntil([&] {
        activateAsPager(display, window);
        return EventLoop::runUntil([&] { return activeWindow(display) == window; }, 500);
    });
}
