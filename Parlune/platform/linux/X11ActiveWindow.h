#pragma once

#include "platform/linux/X11LongProperty.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

// The window the window manager names active (_NET_ACTIVE_WINDOW), when it is a program's window;
// None otherwise. While a native Wayland window has the focus, mutter points Xwayland's active
// window at a hidden window of its own: no managed client (not in _NET_CLIENT_LIST), with no
// WM_CLASS and no process, which is no program at all.
inline Window x11ActiveProgramWindow(Display *display)
{
    const Window root = DefaultRootWindow(display);
    const std::vector<unsigned long> active = x11LongProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.empty() || active.front() == None)
        return None;
    const Window window = active.front();
    const std::vector<unsigned long> clients = x11LongProperty(display, root, "_NET_CLIENT_LIST", XA_WINDOW, 65536);
    if (std::find(clients.cbegin(), clients.cend(), window) != clients.cend())
        return window;
    XClassHint hint{nullptr, nullptr};
    const bool named = XGetClassHint(display, window, &hint) != 0 && ((hint.res_class && *hint.res_class) || (hint.res_name && *hint.res_name));
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    if (named || !x11LongProperty(display, window, "_NET_WM_PID", XA_CARDINAL).empty())
        return window;
    return None;
}
