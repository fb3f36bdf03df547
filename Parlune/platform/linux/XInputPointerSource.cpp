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

// The same-screen bit of a crossing event's flags.
constexpr uint8_t sameScreenFlag = 0x02;

// Asks for the crossings into `window`, a child of the root.
void hearCrossingsOf(xcb_connection_t *connection, xcb_window_t window)
{
    const uint32_t enter = XCB_EVENT_MASK_ENTER_WINDOW;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &enter);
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
    // A warp (a program placing the pointer: xdotool, a shared mouse) makes no raw motion, but
    // reaches the root window as motion wherever no other program's window takes it.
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
    // Over another program's window that takes motion itself the root hears no warp; a warp
    // into a window does make a crossing, which each top-level window reports to whoever asks,
    // whatever its own program selected. New top-level windows are asked as they come. (Asked
    // once xcb reads the events: a window gone meanwhile answers with an error event, not Xlib's
    // error handler.)
    xcb_connection_t *connection = XGetXCBConnection(display);
    const uint32_t substructure = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, DefaultRootWindow(display), XCB_CW_EVENT_MASK, &substructure);
    if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, DefaultRootWindow(display)), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            hearCrossingsOf(connection, children[i]);
        std::free(tree);
    }
    xcb_flush(connection);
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
        heard && m_sinceHeard.isValid() && m_sinceHeard.elapsed() <= heardPositionLifetimeMs) {
        m_lastKnown = *heard;
        return ScreenGeometry::fromDevicePixels(*heard);
    }
    if (!m_queries)
        return QCursor::pos();
    forgetQuestion();
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(m_queries, xcb_query_pointer(m_queries, m_root), nullptr);
    if (!reply)
        return QCursor::pos();
    const QPoint device(reply->root_x, reply->root_y);
    std::free(reply);
    m_lastKnown = device;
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
                m_lastKnown = QPoint(pointer->root_x, pointer->root_y);
                answer = ScreenGeometry::fromDevicePixels(*m_lastKnown);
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
    switch (event->response_type & 0x7f) {
    case XCB_GE_GENERIC:
        break;
    case XCB_CREATE_NOTIFY: {
        const auto *created = reinterpret_cast<const xcb_create_notify_event_t *>(event);
        if (created->parent == m_root) {
            hearCrossingsOf(XGetXCBConnection(m_display), created->window);
            xcb_flush(XGetXCBConnection(m_display));
        }
        return false;
    }
    case XCB_ENTER_NOTIFY: {
        // The pointer came into a top-level window, by a warp as much as by a device: its place
        // is where it entered. A window mapped under the resting pointer is no move of it.
        const auto *entered = reinterpret_cast<const xcb_enter_notify_event_t *>(event);
        if (m_lastKnown == QPoint(entered->root_x, entered->root_y))
            return false;
        forgetQuestion();
        m_heardPosition.reset();
        if (entered->same_screen_focus & sameScreenFlag) {
            m_heardPosition = QPoint(entered->root_x, entered->root_y);
            m_sinceHeard.start();
        }
        return true;
    }
    default:
        return false;
    }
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
