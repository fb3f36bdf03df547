/*
 * Reports which application is in front on X11, both on request and as a signal when it changes.
 * One connection answers the queries in frontmost() and describe(); the other receives property
 * changes on the root window. Its socket wakes readWatchEvents(), which asks frontmost() again and
 * emits activated() if the process or class differs from the last one seen.
 */
#include "platform/linux/X11FrontmostApplication.h"

#include "platform/DesktopSession.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Xlib's macros (Status, None) after every Qt header.
#include "platform/linux/X11ActiveWindow.h"

#include <vector>

namespace {
// Xlib's default handler would end the process on such an error.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // a window that went away between the reads
}
} // namespace

X11FrontmostApplication::X11FrontmostApplication(QObject *parent)
    : FrontmostApplication(parent)
    , m_display(XOpenDisplay(nullptr))
{
    if (!m_display)
        return;
    // Events arrive on a connection of their own, so that the queries above never eat them.
    m_watchDisplay = XOpenDisplay(nullptr);
    if (!m_watchDisplay)
        return;
    m_activeWindowAtom = XInternAtom(m_watchDisplay, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(m_watchDisplay, DefaultRootWindow(m_watchDisplay), PropertyChangeMask);
    XFlush(m_watchDisplay);
    // The application already in front is the baseline, so a later notice that still finds it
    // there emits nothing.
    if (const auto app = frontmost())
        m_lastActive = std::pair(app->pid, app->bundleIdentifier);
    m_notifier = new QSocketNotifier(ConnectionNumber(m_watchDisplay), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11FrontmostApplication::readWatchEvents);
}

X11FrontmostApplication::~X11FrontmostApplication()
{
    // The notifier watches the connection's descriptor, so it goes before the connection closes;
    // as a child object it would otherwise outlive it.
    delete m_notifier;
    if (m_watchDisplay)
        XCloseDisplay(m_watchDisplay);
    if (m_display)
        XCloseDisplay(m_display);
}

void X11FrontmostApplication::readWatchEvents()
{
    bool activeWindowChanged = false;
    // Empties Xlib's queue, since events already read from the socket would not wake the notifier
    // again. Several changes in one batch lead to a single query.
    while (XPending(m_watchDisplay) > 0) {
        XEvent event;
        XNextEvent(m_watchDisplay, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == m_activeWindowAtom)
            activeWindowChanged = true;
    }
    if (!activeWindowChanged)
        return;
    const auto app = frontmost();
    // With no program in front m_lastActive stays, so coming back to the same application is not
    // reported.
    if (!app)
        return;
    const std::pair identity(app->pid, app->bundleIdentifier);
    if (m_lastActive == identity)
        return;
    m_lastActive = identity;
    Q_EMIT activated(*app);
}

bool X11FrontmostApplication::seesEveryWindow() const
{
    return !DesktopSession::isWayland();
}

void X11FrontmostApplication::setStandIn(quint64 window)
{
    m_standIn = window;
}

std::optional<FrontmostApplication::App> X11FrontmostApplication::frontmost() const
{
    if (!m_display)
        return std::nullopt;
    const auto previous = XSetErrorHandler(ignoreErrors);
    const Window active = x11ActiveProgramWindow(m_display);
    std::optional<App> app;
    if (active != None) {
        app = describe(active);
        // Read once, so the test and the use see the same window even if another thread changes it
        // between them.
        const quint64 standIn = m_standIn;
        if (standIn && app->pid == QCoreApplication::applicationPid())
            app = describe(standIn);
    }
    // Errors still on their way must arrive while ignoreErrors is installed.
    XSync(m_display, False);
    XSetErrorHandler(previous);
    return app;
}

FrontmostApplication::App X11FrontmostApplication::describe(unsigned long window) const
{
    App app;
    app.window = window;
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(m_display, window, &hint)) {
        app.name = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
        app.bundleIdentifier = app.name;
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }
    const auto pid = x11LongProperty(m_display, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.empty())
        app.pid = qint64(pid.front());
    const Atom desktop = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    // A window may list several types; one match is enough.
    for (const unsigned long type : x11LongProperty(m_display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM))
        app.isDesktop = app.isDesktop || type == desktop;
    return app;
}
