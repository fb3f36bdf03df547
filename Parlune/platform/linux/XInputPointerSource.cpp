#include "platform/linux/XInputPointerSource.h"

#include "platform/DesktopSession.h"
#include "platform/Log.h"
#include "platform/ScreenGeometry.h"

#include <QCursor>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

PARLUNE_LOGGING_CATEGORY(lcPointerSource, "XInputPointerSource")

XInputPointerSource::XInputPointerSource(QObject *parent)
    : PointerSource(parent)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        Log::warning(lcPointerSource(), QStringLiteral("Brenvoll XInputPointerSource: cannot open the X display"));
        return;
    }
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &m_xiOpcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        Log::warning(lcPointerSource(), QStringLiteral("Brenvoll XInputPointerSource: the X server has no XInput 2.2; the pointer is polled"));
        XCloseDisplay(display);
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    // Warps and moves to a place (XTest, absolute devices) make no raw motion, but reach the
    // root window as motion wherever no other program's window takes it: at once there, and
    // by the tracker's check elsewhere.
    XISetMask(bits, XI_Motion);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    m_display = display;
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XInputPointerSource::readEvents);
    QTimer::singleShot(0, this, &XInputPointerSource::readEvents);
}

XInputPointerSource::~XInputPointerSource()
{
    delete m_notifier;
    if (m_display)
        XCloseDisplay(m_display);
}

QPoint XInputPointerSource::position() const
{
    if (!m_display)
        return QCursor::pos();
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &winX, &winY, &buttons))
        return QCursor::pos();
    // X answers in device pixels; followers work in Qt's scaled ones.
    return ScreenGeometry::fromDevicePixels({rootX, rootY});
}

void XInputPointerSource::holdReports(bool held)
{
    if (!m_notifier)
        return;
    m_notifier->setEnabled(!held);
    // What arrived while held, or was read into the queue along with a position, would
    // otherwise wait for the next event.
    if (!held)
        readEvents();
}

void XInputPointerSource::collectReports()
{
    readEvents();
}

void XInputPointerSource::readEvents()
{
    if (!m_display)
        return;
    // A burst of motion is one report: the follower reads the position itself. One read of the
    // socket, then what it queued.
    bool moved = false;
    for (int queued = XEventsQueued(m_display, QueuedAfterReading); queued > 0; queued = XEventsQueued(m_display, QueuedAlready)) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type == GenericEvent && cookie->extension == m_xiOpcode
            && (cookie->evtype == XI_RawMotion || cookie->evtype == XI_Motion))
            moved = true;
    }
    if (moved)
        Q_EMIT this->moved();
}

bool XInputPointerSource::seesWholeDesktop() const
{
    return DesktopSession::current() != DesktopSession::Kind::Wayland;
}
