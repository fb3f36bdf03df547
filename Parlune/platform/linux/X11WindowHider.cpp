#include "platform/linux/X11WindowHider.h"

#include <QElapsedTimer>
#include <QRegion>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/shape.h>

#include <poll.h>

namespace {
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // a window that went away while we worked on it
}

// The ancestor just below the root: the window manager's frame, or the window itself.
Window topLevelOf(Display *display, Window window)
{
    Window current = window;
    for (int guard = 0; guard < 16; ++guard) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return current;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return current;
        current = parent;
    }
    return current;
}

std::optional<unsigned long> opacityOf(Display *display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::optional<unsigned long> opacity;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data)
            == Success
        && data && format == 32 && count == 1)
        opacity = *reinterpret_cast<unsigned long *>(data);
    if (data)
        XFree(data);
    return opacity;
}

void setOpacity(Display *display, Window window, std::optional<unsigned long> opacity)
{
    const Atom atom = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    if (!opacity) {
        XDeleteProperty(display, window, atom);
        return;
    }
    const unsigned long value = *opacity;
    XChangeProperty(display, window, atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&value), 1);
}

QRect screenRectOf(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return {};
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}
} // namespace

X11WindowHider::X11WindowHider()
    : m_display(XOpenDisplay(nullptr))
{
    if (!m_display)
        return;
    int event = 0, error = 0;
    m_hasShape = XShapeQueryExtension(m_display, &event, &error);
    if (!XDamageQueryExtension(m_display, &m_damageEvent, &error))
        m_damageEvent = 0;
}

X11WindowHider::~X11WindowHider()
{
    if (!m_display)
        return;
    restore();
    XCloseDisplay(m_display);
}

bool X11WindowHider::canReadScreen()
{
    if (!m_display)
        return false;
    const auto previous = XSetErrorHandler(ignoreErrors);
    XImage *image = XGetImage(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, AllPlanes, ZPixmap);
    XSync(m_display, False);
    XSetErrorHandler(previous);
    if (!image)
        return false;
    XDestroyImage(image);
    return true;
}

void X11WindowHider::save(unsigned long window)
{
    for (const Saved &saved : m_saved) {
        if (saved.window == window)
            return;
    }
    Saved saved;
    saved.window = window;
    saved.opacity = opacityOf(m_display, window);
    Bool boundingShaped = False, clipShaped = False;
    int bx = 0, by = 0, cx = 0, cy = 0;
    unsigned int bw = 0, bh = 0, cw = 0, ch = 0;
    if (XShapeQueryExtents(m_display, window, &boundingShaped, &bx, &by, &bw, &bh, &clipShaped, &cx, &cy, &cw, &ch)
        && boundingShaped) {
        int count = 0, ordering = 0;
        XRectangle *rects = XShapeGetRectangles(m_display, window, ShapeBounding, &count, &ordering);
        saved.shaped = true;
        for (int i = 0; i < count; ++i)
            saved.rects.insert(saved.rects.end(), {rects[i].x, rects[i].y, short(rects[i].width), short(rects[i].height)});
        if (rects)
            XFree(rects);
    }
    m_saved.push_back(std::move(saved));
}

QRect X11WindowHider::hide(const QList<quint64> &windows)
{
    if (!m_display || !m_hasShape || windows.isEmpty())
        return {};
    const auto previous = XSetErrorHandler(ignoreErrors);
    if (m_damageEvent && !m_damage) {
        m_damage = XDamageCreate(m_display, DefaultRootWindow(m_display), XDamageReportRawRectangles);
        XSync(m_display, False);
    }
    QRect area;
    for (const quint64 id : windows) {
        const Window window = Window(id);
        const Window frame = topLevelOf(m_display, window);
        area |= screenRectOf(m_display, frame);
        // The frame as well: without a compositor it would otherwise show its own background.
        for (const Window target : {window, frame}) {
            save(target);
            XShapeCombineRectangles(m_display, target, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            setOpacity(m_display, target, 0);
        }
    }
    XSync(m_display, False);
    XSetErrorHandler(previous);
    return area;
}

bool X11WindowHider::waitForRepaint(const QRect &area, int maxMs)
{
    if (!m_display || area.isEmpty())
        return true;
    const QRect screen(0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                       DisplayHeight(m_display, DefaultScreen(m_display)));
    const QRegion wanted(area & screen);
    if (!m_damage || wanted.isEmpty()) {
        XSync(m_display, False);
        return false;
    }
    // Applications beneath repaint after their expose events; a short quiet spell after the
    // area is covered lets the last of them land.
    constexpr int kQuietMs = 15;
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    QRegion painted;
    bool covered = false;
    while (total.elapsed() < maxMs) {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != m_damageEvent + XDamageNotify)
                continue;
            const auto *damage = reinterpret_cast<const XDamageNotifyEvent *>(&event);
            const QRect rect(damage->area.x, damage->area.y, damage->area.width, damage->area.height);
            if (!rect.intersects(area))
                continue;
            painted |= rect;
            quiet.start();
        }
        if (!covered && (wanted - painted).isEmpty())
            covered = true;
        if (covered && quiet.isValid() && quiet.elapsed() >= kQuietMs)
            return true;
        const int left = int(maxMs - total.elapsed());
        if (left <= 0)
            break;
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        poll(&fd, 1, std::min(left, kQuietMs));
    }
    return covered;
}

void X11WindowHider::restore()
{
    if (!m_display)
        return;
    const auto previous = XSetErrorHandler(ignoreErrors);
    if (m_damage) {
        XDamageDestroy(m_display, m_damage);
        m_damage = 0;
    }
    // In the order they were hidden: each client before its frame.
    for (const Saved &saved : m_saved) {
        if (saved.shaped) {
            std::vector<XRectangle> rects;
            for (size_t i = 0; i + 3 < saved.rects.size(); i += 4)
                rects.push_back(XRectangle{saved.rects[i], saved.rects[i + 1], (unsigned short)saved.rects[i + 2],
                                           (unsigned short)saved.rects[i + 3]});
            XShapeCombineRectangles(m_display, saved.window, ShapeBounding, 0, 0, rects.data(), int(rects.size()),
                                    ShapeSet, Unsorted);
        } else {
            XShapeCombineMask(m_display, saved.window, ShapeBounding, 0, 0, None, ShapeSet);
        }
        setOpacity(m_display, saved.window, saved.opacity);
    }
    m_saved.clear();
    XSync(m_display, False);
    // Events of the damage object that no longer exists.
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
    }
    XSetErrorHandler(previous);
}
