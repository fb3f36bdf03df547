/*
 * Lists the windows on an X screen and takes a picture of that screen with chosen windows of this
 * program left out. The list merges the window manager's stacking list, read over a short-lived
 * connection, with Qt's own top-level windows, which supply title and floating state for windows
 * of this process. A grab runs as a coroutine: it hides the excluded windows, waits off the
 * calling thread for the area beneath to be repainted, then reads the pixels. Grabbing and the
 * preflight check share one window hider, which must outlive a running grab.
 */
#include "platform/linux/X11ScreenGrabber.h"

#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// A listed window can be destroyed before its title is read; Xlib's default handler would end the
// process on the resulting BadWindow.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

QString windowTitle(Display *display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QString title;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // The length counts 32-bit units, so at most 4096 bytes of title are read. A property of
    // another type yields no items and leaves the title empty for the fallback below.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data && format == 8)
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
    if (data)
        XFree(data);
    if (title.isEmpty()) {
        char *name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    return title;
}

// Panels, overlays and popups: windows that float over the other programs' windows.
bool isFloating(const QWindow *window)
{
    const Qt::WindowFlags flags = window->flags();
    if (flags & (Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint))
        return true;
    // Window types share bits (Qt::Tool contains those of Qt::Popup), so the whole type is
    // compared instead of testing single flags.
    switch (window->type()) {
    case Qt::Tool:
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
        return true;
    default:
        return false;
    }
}

// Restores hidden windows however the grab ends.
struct RestoreOnExit {
    X11WindowHider &hider;
    ~RestoreOnExit() { hider.restore(); }
};
} // namespace

bool X11ScreenGrabber::preflight()
{
    // A Wayland session without X gives no access to other applications' pixels.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // Only a yes is kept; after a no, the next call asks again.
    if (!m_canReadScreen)
        m_canReadScreen = m_hider.canReadScreen();
    return m_canReadScreen;
}

QList<ScreenGrabber::Window> X11ScreenGrabber::windows()
{
    QHash<quint64, const QWindow *> own;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        // winId() would create a native window where none exists yet, hence the test of handle()
        // first.
        if (window->isVisible() && window->handle())
            own.insert(quint64(window->winId()), window);
    }

    QList<Window> result;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        throw GrabError(true, QStringLiteral("cannot open the X display"));
    // The handler is process-wide, so the previous one is put back before returning.
    const auto previous = XSetErrorHandler(ignoreErrors);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    QSet<quint64> listed;
    if (XGetWindowProperty(display, DefaultRootWindow(display), stacking, 0, 65536, False, XA_WINDOW, &type, &format,
                           &count, &after, &data)
            == Success
        && data && format == 32) {
        // Xlib hands out format 32 items as unsigned long, 8 bytes each on 64-bit systems, so a
        // quint32 pointer would misread the list.
        const auto *ids = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i) {
            const quint64 id = ids[i];
            listed.insert(id);
            if (const QWindow *window = own.value(id))
                result.append(Window{id, window->title(), true, isFloating(window)});
            else
                result.append(Window{id, windowTitle(display, ::Window(id)), false, false});
        }
    }
    if (data)
        XFree(data);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    // Ours that the window manager does not list (override-redirect overlays) are on screen too.
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (!listed.contains(it.key()))
            result.append(Window{it.key(), it.value()->title(), true, isFloating(it.value())});
    }
    return result;
}

QCoro::Task<QImage> X11ScreenGrabber::grab(QScreen *screen, QList<quint64> excluded)
{
    // The screen can be unplugged while the coroutine is suspended; the guarded pointer then turns
    // null.
    QPointer<QScreen> target(screen);
    RestoreOnExit restore{m_hider};
    const QRect area = m_hider.hide(excluded);
    if (!area.isEmpty()) {
        X11WindowHider *hider = &m_hider;
        QFuture<bool> repainted = QtConcurrent::run([hider, area] { return hider->waitForRepaint(area, kRepaintWaitMs); });
        co_await repainted;
    }
    // Throwing here still shows the hidden windows again, as the restorer lives in the coroutine's
    // frame.
    if (!target)
        throw GrabError(false, QStringLiteral("the screen went away"));
    const QPixmap pixmap = target->grabWindow(0);
    if (pixmap.isNull())
        throw GrabError(false, QStringLiteral("the X server returned no image"));
    co_return pixmap.toImage();
}
