#include "platform/linux/XInputPointerSource.h"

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

void XInputPointerSource::readEvents()
{
    if (!m_display)
        return;
    // A burst of motion is one wake-up: the follower reads the position itself.
    bool moved = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type == GenericEvent && cookie->extension == m_xiOpcode && cookie->evtype == XI_RawMotion)
            moved = true;
    }
    if (moved)
        Q_EMIT this->moved();
}
