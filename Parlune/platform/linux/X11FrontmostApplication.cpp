#include "platform/linux/X11FrontmostApplication.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace {
// The 32-bit items of a window property (longs in Xlib's format); empty when absent.
std::vector<unsigned long> longProperty(Display *display, Window window, const char *name, Atom type)
{
    std::vector<unsigned long> values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actualType, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // a window that went away between the reads
}
} // namespace

X11FrontmostApplication::X11FrontmostApplication()
    : m_display(XOpenDisplay(nullptr))
{
}

X11FrontmostApplication::~X11FrontmostApplication()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::optional<FrontmostApplication::App> X11FrontmostApplication::frontmost() const
{
    if (!m_display)
        return std::nullopt;
    const auto previous = XSetErrorHandler(ignoreErrors);
    const auto active = longProperty(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    std::optional<App> app;
    if (!active.empty() && active.front() != None) {
        const Window window = active.front();
        app = App{};
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(m_display, window, &hint)) {
            app->name = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
            app->bundleIdentifier = app->name;
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
        }
        const auto pid = longProperty(m_display, window, "_NET_WM_PID", XA_CARDINAL);
        if (!pid.empty())
            app->pid = qint64(pid.front());
        const Atom desktop = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        for (const unsigned long type : longProperty(m_display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM))
            app->isDesktop = app->isDesktop || type == desktop;
    }
    XSync(m_display, False);
    XSetErrorHandler(previous);
    return app;
}
