#include "platform/linux/X11PasteKeystroke.h"

#include "platform/SentKeys.h"
#include "platform/linux/X11ToolkitConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

// Xlib's macros (Status, None) after every Qt header.
#include "platform/linux/X11ActiveWindow.h"

#include <cstdlib>
#include <thread>

namespace {
// A round trip on Qt's connection: what Qt asked of the server before (a claim of the clipboard
// made a moment ago) has been done once it returns.
void settleQt()
{
    if (xcb_connection_t *connection = x11ToolkitConnection())
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The keyboard's map and the group in use, read from the server now: a layout switched since the
// last paste (setxkbmap, a group toggle) is the one the keys are typed in.
class ActiveLayout
{
public:
    explicit ActiveLayout(Display *display)
        : m_xkb(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd))
    {
        XkbStateRec state{};
        if (XkbGetState(display, XkbUseCoreKbd, &state) == Success)
            m_group = state.group;
    }
    ~ActiveLayout()
    {
        if (m_xkb)
            XkbFreeKeyboard(m_xkb, 0, True);
    }
    ActiveLayout(const ActiveLayout &) = delete;
    ActiveLayout &operator=(const ActiveLayout &) = delete;

    // The key that types `sym` unshifted in the group in use; 0 when the layout has none.
    KeyCode find(KeySym sym) const
    {
        if (!m_xkb || !m_xkb->map)
            return 0;
        for (int code = m_xkb->min_key_code; code <= m_xkb->max_key_code; ++code) {
            const int groups = XkbKeyNumGroups(m_xkb, code);
            if (groups == 0 || XkbKeyGroupsWidth(m_xkb, code) == 0)
                continue;
            // A key with fewer groups wraps the group number, as the server does.
            if (XkbKeySymEntry(m_xkb, code, 0, m_group % groups) == sym)
                return KeyCode(code);
        }
        return 0;
    }

private:
    XkbDescPtr m_xkb;
    int m_group = 0;
};
} // namespace

X11PasteKeystroke::X11PasteKeystroke(QObject *parent)
    : PasteKeystroke(parent)
{
    ensureOpen();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
    if (xcb_connection_t *connection = x11ToolkitConnection())
        m_resourceMask = xcb_get_setup(connection)->resource_id_mask;
}

X11PasteKeystroke::~X11PasteKeystroke()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (m_display)
        XCloseDisplay(m_display);
}

bool X11PasteKeystroke::ensureOpen()
{
    if (m_display)
        return true;
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
        return false;
    }
    int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion, xkbOpcode = 0, xkbEvent = 0, xkbError = 0;
    XkbQueryExtension(m_display, &xkbOpcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor);
    m_clipboardAtom = XInternAtom(m_display, "CLIPBOARD", False);
    m_primaryAtom = XA_PRIMARY;
    m_targetsAtom = XInternAtom(m_display, "TARGETS", False);
    m_timestampAtom = XInternAtom(m_display, "TIMESTAMP", False);
    m_multipleAtom = XInternAtom(m_display, "MULTIPLE", False);
    // Who holds the selections, heard on this connection and read whenever we look: our own claims
    // come first, before any question about them.
    int fixesEvent = 0, fixesError = 0;
    if (XFixesQueryExtension(m_display, &fixesEvent, &fixesError)) {
        m_xfixesEventBase = fixesEvent;
        for (const unsigned long selection : {m_clipboardAtom, m_primaryAtom})
            XFixesSelectSelectionInput(m_display, DefaultRootWindow(m_display), selection,
                                       XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                           | XFixesSelectionClientCloseNotifyMask);
        XFlush(m_display);
    }
    return true;
}

void X11PasteKeystroke::readOwnerChanges() const
{
    if (!m_display || m_xfixesEventBase < 0)
        return;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != m_xfixesEventBase + XFixesSelectionNotify)
            continue;
        // The primary selection changes hands with every stretch of text selected anywhere;
        // programs watch the clipboard.
        if (reinterpret_cast<const XFixesSelectionNotifyEvent &>(event).selection == m_clipboardAtom)
            m_askedSinceChange.clear();
        if (m_pasteClient)
            m_changedSincePaste = true;
    }
}

void X11PasteKeystroke::catchUpOwnerChanges() const
{
    if (!m_display)
        return;
    settleQt();
    XSync(m_display, False);
    readOwnerChanges();
}

bool X11PasteKeystroke::hasActiveWindow()
{
    if (!ensureOpen())
        return false;
    return x11ActiveProgramWindow(m_display) != None;
}

quint32 X11PasteKeystroke::focusedClient() const
{
    if (!m_display || !m_resourceMask)
        return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == None || focus == PointerRoot) {
        const std::vector<unsigned long> active
            = x11LongProperty(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        focus = active.empty() ? None : Window(active.front());
    }
    return focus == None ? 0 : clientOf(quint32(focus));
}

PasteKeystroke::Chord X11PasteKeystroke::typableChord(Chord wanted)
{
    if (wanted == Chord::ShiftInsert || !ensureOpen())
        return wanted;
    const ActiveLayout layout(m_display);
    return layout.find(wanted == Chord::ControlY ? XK_y : XK_v) ? wanted : Chord::ShiftInsert;
}

bool X11PasteKeystroke::postPaste(Keys keys)
{
    if (!ensureOpen())
        return false;
    const ActiveLayout layout(m_display);
    // Modifiers sit on the same keys in every layout; a layout without them still has the core map.
    const auto key = [&](KeySym sym) {
        const KeyCode code = layout.find(sym);
        return code ? code : XKeysymToKeycode(m_display, sym);
    };
    const KeyCode control = key(XK_Control_L);
    const KeyCode shift = key(XK_Shift_L);
    const KeyCode space = key(XK_space);
    QList<KeyCode> chord;
    switch (keys.chord) {
    case Chord::ControlV:
        chord = {control, layout.find(XK_v)};
        break;
    case Chord::ControlShiftV:
        chord = {control, shift, layout.find(XK_v)};
        break;
    case Chord::ShiftInsert:
        chord = {shift, key(XK_Insert)};
        break;
    case Chord::ControlY:
        chord = {control, layout.find(XK_y)};
        break;
    }
    if (chord.contains(KeyCode(0)) || (keys.spaceFirst && !space))
        return false;

    // The clipboard Qt was just asked to take is taken before the keys reach anyone.
    catchUpOwnerChanges();
    m_pasteClient = focusedClient();
    m_pasteClientHadAsked = m_askedSinceChange.contains(m_pasteClient);
    m_pasteReadByClient = false;
    m_changedSincePaste = false;

    // The paste key goes alone: modifiers still held from the gesture (Alt, Shift, Super) would
    // turn it into another shortcut.
    char held[32] = {};
    XQueryKeymap(m_display, held);
    for (const KeySym sym : {XK_Alt_L, XK_Alt_R, XK_Shift_L, XK_Shift_R, XK_Super_L, XK_Super_R, XK_Meta_L, XK_Meta_R,
                             XK_ISO_Level3_Shift}) {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (code && (held[code / 8] & (1 << (code % 8))))
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    }

    // Each key noted before it goes, so that our own key watchers pass it over.
    const auto send = [this](KeyCode code, bool down) {
        SentKeys::shared().sending(code, down);
        XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    };
    if (keys.spaceFirst) {
        send(space, true);
        send(space, false);
    }
    for (const KeyCode code : chord)
        send(code, true);
    XFlush(m_display);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto code = chord.rbegin(); code != chord.rend(); ++code)
        send(*code, false);
    XFlush(m_display);
    return true;
}

bool X11PasteKeystroke::ownsClipboard(bool primaryToo) const
{
    // Asked on Qt's own connection: Qt believes it still owns a selection another client took
    // with a later time, so the server is the one to ask. Our windows carry our resource base.
    xcb_connection_t *connection = x11ToolkitConnection();
    if (!connection || !m_display)
        return true; // nothing to ask: the paste goes ahead as it always did
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const auto ours = [&](xcb_atom_t selection) {
        xcb_get_selection_owner_reply_t *reply
            = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
        const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        free(reply);
        return owner != XCB_NONE && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
    };
    return ours(xcb_atom_t(m_clipboardAtom)) && (!primaryToo || ours(xcb_atom_t(m_primaryAtom)));
}

void X11PasteKeystroke::catchUpWithDisplayTime()
{
    if (!ensureOpen())
        return;
    // Qt claims selections with the time of the last event it saw, which may be older than
    // another program's claim. A property change on the root window, which Qt watches, brings it
    // an event stamped now.
    const Atom clock = XInternAtom(m_display, "_PARLUNE_DISPLAY_TIME", False);
    XChangeProperty(m_display, DefaultRootWindow(m_display), clock, XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
    XDeleteProperty(m_display, DefaultRootWindow(m_display), clock);
    XFlush(m_display);
}

bool X11PasteKeystroke::focusKnowsClipboard() const
{
    if (!m_display || !m_resourceMask || m_xfixesEventBase < 0)
        return true;
    catchUpOwnerChanges();
    const quint32 client = focusedClient();
    return !client || m_pasteWithoutAsking.contains(client) || m_askedSinceChange.contains(client);
}

std::optional<bool> X11PasteKeystroke::pasteRead() const
{
    if (!m_pasteClient || !m_resourceMask)
        return std::nullopt;
    readOwnerChanges();
    if (m_pasteReadByClient)
        return true;
    if (m_changedSincePaste)
        return std::nullopt;
    return false;
}

bool X11PasteKeystroke::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_display)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
    if (request->selection != m_clipboardAtom && request->selection != m_primaryAtom)
        return false;
    // A change of owner that came before this question is counted first.
    readOwnerChanges();
    const quint32 client = m_resourceMask ? clientOf(request->requestor) : 0;
    if (client && request->selection == m_clipboardAtom)
        m_askedSinceChange.insert(client);
    const bool forData = request->target != m_targetsAtom && request->target != m_timestampAtom && request->target != m_multipleAtom;
    // Seen before Qt answers; the receivers act on the next turn of the loop, after the answer.
    if (forData) {
        if (client && client == m_pasteClient && !m_changedSincePaste && !m_pasteReadByClient) {
            m_pasteReadByClient = true;
            // It read without having asked before the keys: it pastes without asking first.
            if (!m_pasteClientHadAsked)
                m_pasteWithoutAsking.insert(client);
            QMetaObject::invokeMethod(this, &PasteKeystroke::pasteFetched, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(this, &PasteKeystroke::clipboardFetched, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, &PasteKeystroke::clipboardAsked, Qt::QueuedConnection);
    return false;
}
