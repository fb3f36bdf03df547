#include "platform/linux/XInputPointerSource.h"

#include "platform/DesktopSession.h"
#include "platform/Log.h"
#include "platform/ScreenGeometry.h"
#include "platform/linux/XcbEvents.h"

#include <QCursor>
#include <QSocketNotifier>
#include <QTimer>

#include <utility>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstddef>
#include <cstring>

#include <cstdlib>

PARLUNE_LOGGING_CATEGORY(lcPointerSource, "XInputPointerSource")

namespace {
// Where a field of an XInput event on the wire sits in the event xcb hands over: xcb keeps the
// full sequence number after the first 32 bytes.
constexpr std::size_t inXcbEvent(std::size_t wireOffset)
{
    return wireOffset < 32 ? wireOffset : wireOffset + sizeof(uint32_t);
}

template<typename T>
T field(const xcb_generic_event_t *event, std::size_t wireOffset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const char *>(event) + inXcbEvent(wireOffset), sizeof value);
    return value;
}
} // namespace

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
    // Motion of the pointer that position() asks about is the only one whose place stands for it:
    // this client's pointer, or else the server's first master pointer.
    if (!XIGetClientPointer(display, None, &m_pointerId) || m_pointerId == 0) {
        int count = 0;
        XIDeviceInfo *devices = XIQueryDevice(display, XIAllMasterDevices, &count);
        for (int i = 0; i < count && m_pointerId == 0; ++i) {
            if (devices[i].use == XIMasterPointer && devices[i].enabled)
                m_pointerId = devices[i].deviceid;
        }
        XIFreeDeviceInfo(devices);
    }
    XSync(display, False);
    // Events are read through xcb: one read of the socket each time, where Xlib reads it again
    // until it is empty.
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    m_display = display;
    m_root = DefaultRootWindow(display);
    // Questions about the position go on a connection that nobody listens to: an answer can wait
    // there until it is wanted, without waking anyone.
    m_queries = xcb_connect(DisplayString(display), nullptr);
    if (xcb_connection_has_error(m_queries)) {
        xcb_disconnect(m_queries);
        m_queries = nullptr;
    }
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XInputPointerSource::readEvents);
    QTimer::singleShot(0, this, &XInputPointerSource::readEvents);
}

XInputPointerSource::~XInputPointerSource()
{
    delete m_notifier;
    if (m_queries)
        xcb_disconnect(m_queries);
    if (m_display)
        XCloseDisplay(m_display);
}

QPoint XInputPointerSource::position() const
{
    if (!m_display)
        return QCursor::pos();
    // The root heard where the pointer went just now: no need to ask. A place heard earlier
    // may have been left by a warp, which tells nobody.
    if (const std::optional<QPoint> heard = std::exchange(m_heardPosition, std::nullopt);
        heard && m_sinceHeard.isValid() && m_sinceHeard.elapsed() <= heardPositionLifetimeMs)
        return ScreenGeometry::fromDevicePixels(*heard);
    if (!m_queries)
        return QCursor::pos();
    forgetQuestion();
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(m_queries, xcb_query_pointer(m_queries, m_root), nullptr);
    if (!reply)
        return QCursor::pos();
    const QPoint device(reply->root_x, reply->root_y);
    std::free(reply);
    // X answers in device pixels; followers work in Qt's scaled ones.
    return ScreenGeometry::fromDevicePixels(device);
}

std::optional<QPoint> XInputPointerSource::positionWithoutWaiting()
{
    if (!m_queries)
        return position();
    std::optional<QPoint> answer;
    if (m_question) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (xcb_poll_for_reply(m_queries, *m_question, &reply, &error)) {
            if (reply) {
                const auto *pointer = static_cast<const xcb_query_pointer_reply_t *>(reply);
                answer = ScreenGeometry::fromDevicePixels(QPoint(pointer->root_x, pointer->root_y));
            }
            m_question.reset();
        }
        std::free(reply);
        std::free(error);
        forgetQuestion();
    }
    m_question = xcb_query_pointer(m_queries, m_root).sequence;
    xcb_flush(m_queries);
    return answer;
}

void XInputPointerSource::forgetQuestion() const
{
    if (const std::optional<unsigned int> question = std::exchange(m_question, std::nullopt))
        xcb_discard_reply(m_queries, *question);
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
    // A burst of motion is one report: the follower reads the position itself.
    bool moved = false;
    readXcbEvents(XGetXCBConnection(m_display), [&](xcb_generic_event_t *event) { moved |= readMotion(event); });
    if (moved)
        Q_EMIT this->moved();
}

bool XInputPointerSource::readMotion(const void *xcbEvent)
{
    const auto *event = static_cast<const xcb_generic_event_t *>(xcbEvent);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return false;
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_xiOpcode || (generic->event_type != XI_RawMotion && generic->event_type != XI_Motion))
        return false;
    // An answer asked for before this motion may tell of a place the pointer has left.
    forgetQuestion();
    // A device's motion comes raw first and then, where no other window takes it, with its
    // place on the root. Raw motion alone means the pointer is over a window that listens
    // itself (or another pointer moved), and the place has to be asked for.
    m_heardPosition.reset();
    if (generic->event_type == XI_Motion && generic->length >= 2
        && field<uint16_t>(event, offsetof(xXIDeviceEvent, deviceid)) == m_pointerId) {
        // Fixed point 16.16; shifting rounds down as floor() would.
        m_heardPosition = QPoint(field<int32_t>(event, offsetof(xXIDeviceEvent, root_x)) >> 16,
                                 field<int32_t>(event, offsetof(xXIDeviceEvent, root_y)) >> 16);
        m_sinceHeard.start();
    }
    return true;
}

bool XInputPointerSource::seesWholeDesktop() const
{
    return DesktopSession::current() != DesktopSession::Kind::Wayland;
}
