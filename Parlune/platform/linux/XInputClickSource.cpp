#include "platform/linux/XInputClickSource.h"

#include "platform/DesktopSession.h"
#include "platform/Log.h"

#include <QCursor>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

PARLUNE_LOGGING_CATEGORY(lcClickSource, "XInputClickSource")

namespace {
// Xlib ends the process on a lost connection unless told otherwise; a lost click source only
// falls silent.
int ignoreIOError(Display *)
{
    return 0;
}
} // namespace

XInputClickSource::XInputClickSource(QObject *parent, const QByteArray &displayName)
    : ClickSource(parent)
{
    open(displayName);
}

XInputClickSource::~XInputClickSource()
{
    delete m_notifier;
    if (m_display)
        XCloseDisplay(m_display);
}

bool XInputClickSource::open(const QByteArray &displayName)
{
    XSetIOErrorHandler(ignoreIOError);
    Display *display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display) {
        Log::warning(lcClickSource(), QStringLiteral("Brenvoll XInputClickSource: cannot open the X display; clicks are not watched"));
        return false;
    }
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &m_xiOpcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2) {
        Log::warning(lcClickSource(), QStringLiteral("Brenvoll XInputClickSource: the X server has no XInput2; clicks are not watched"));
        XCloseDisplay(display);
        return false;
    }
    XSetIOErrorExitHandler(display, &XInputClickSource::onIOErrorExit, this);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    m_display = display;
    loadButtonMap();

    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XInputClickSource::readEvents);
    // Events Xlib already read while setting up would not wake the notifier.
    QTimer::singleShot(0, this, &XInputClickSource::readEvents);
    return true;
}

void XInputClickSource::onIOErrorExit(Display *, void *source)
{
    static_cast<XInputClickSource *>(source)->m_lost = true;
}

void XInputClickSource::loadButtonMap()
{
    unsigned char map[256] = {};
    const int count = XGetPointerMapping(m_display, map, int(sizeof map));
    m_buttonMap = QByteArray(reinterpret_cast<const char *>(map), count);
}

void XInputClickSource::readEvents()
{
    if (!isConnected())
        return;
    while (!m_lost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify && event.xmapping.request == MappingPointer) {
            loadButtonMap();
            continue;
        }
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode || !XGetEventData(m_display, cookie))
            continue;
        int physical = 0;
        if (cookie->evtype == XI_RawButtonPress)
            physical = static_cast<const XIRawEvent *>(cookie->data)->detail;
        XFreeEventData(m_display, cookie);
        // Raw events carry the button as the device sent it; the applications see it mapped.
        const int button = physical > 0 && physical <= m_buttonMap.size() ? quint8(m_buttonMap.at(physical - 1)) : physical;
        // 0 in the map switches a button off.
        if (button > 0)
            Q_EMIT pressed(button, QPointF(QCursor::pos()));
    }
    if (m_lost) {
        Log::warning(lcClickSource(), QStringLiteral("Brenvoll XInputClickSource: connection to the X server lost; clicks are not watched"));
        delete m_notifier;
        m_notifier = nullptr;
    }
}

bool XInputClickSource::seesWholeDesktop() const
{
    return DesktopSession::current() != DesktopSession::Kind::Wayland;
}
