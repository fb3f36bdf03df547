#pragma once

#include <X11/Xlib.h>

#include <vector>

// The 32-bit items of a window property (longs in Xlib's format), at most `most` of them; empty
// when absent.
inline std::vector<unsigned long> x11LongProperty(Display *display, Window window, const char *name, Atom type, long most = 64)
{
    std::vector<unsigned long> values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, most, False, type, &actualType, &format, &count, &after, &data) == Success
        && data && format == 32) {
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}
