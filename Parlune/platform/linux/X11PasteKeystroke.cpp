#include "platform/linux/X11PasteKeystroke.h"

#include "platform/Log.h"
#include "platform/SentKeys.h"
#include "platform/linux/X11ToolkitConnection.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QMimeData>
#include <QTimer>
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

#include <algorithm>
#include <cstdlib>
#include <thread>

PARLUNE_LOGGING_CATEGORY(lcPasteKeystroke, "PasteKeystroke")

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
    m_protocolsAtom = XInternAtom(m_display, "WM_PROTOCOLS", False);
    m_pingAtom = XInternAtom(m_display, "_NET_WM_PING", False);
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
        const auto &change = reinterpret_cast<const XFixesSelectionNotifyEvent &>(event);
        qCDebug(lcPasteKeystroke, "%s changed hands (to 0x%lx)", change.selection == m_clipboardAtom ? "CLIPBOARD" : "PRIMARY",
                change.owner);
        if (change.selection == m_clipboardAtom) {
            m_askedSinceChange.clear();
            m_answeredSinceChange.clear();
            m_textReadSinceChange = false;
        }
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

bool X11PasteKeystroke::keyboardHeldElsewhere()
{
    if (!ensureOpen())
        return false;
    // The X server says who holds the keyboard only by refusing it to the next: a grab that
    // succeeds is let go at once (toolkits take the focus a grab moves for no change).
    const Window root = DefaultRootWindow(m_display);
    const int status = XGrabKeyboard(m_display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(m_display, CurrentTime);
    XSync(m_display, False);
    if (status == AlreadyGrabbed)
        return true;
    // The focus in another program's window than the active one (the window manager's own
    // frames and windows aside).
    if (!m_resourceMask)
        return false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    const std::vector<unsigned long> active = x11LongProperty(m_display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (focus == None || focus == PointerRoot || focus == root || active.empty() || active.front() == None)
        return false;
    const std::vector<unsigned long> manager = x11LongProperty(m_display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    const quint32 focused = clientOf(quint32(focus));
    if (!manager.empty() && focused == clientOf(quint32(manager.front())))
        return false;
    return focused != clientOf(quint32(active.front()));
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
    qCDebug(lcPasteKeystroke, "paste keys to 0x%x (asked before them: %d)", m_pasteClient, m_pasteClientHadAsked);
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
    // A program that asked is still asking while a ping to it is on its way: the answer tells.
    const bool pinged = m_pingStamp && m_pingClient == client;
    return !client || m_pasteWithoutAsking.contains(client) || (m_askedSinceChange.contains(client) && !pinged)
        || m_answeredSinceChange.contains(client);
}

bool X11PasteKeystroke::clipboardTextReadSinceChange() const
{
    if (!m_display || m_xfixesEventBase < 0)
        return true;
    catchUpOwnerChanges();
    return m_textReadSinceChange;
}

unsigned long X11PasteKeystroke::pingableFocusWindow() const
{
    const auto takesPing = [this](Window window) {
        Atom *protocols = nullptr;
        int count = 0;
        bool found = false;
        if (XGetWMProtocols(m_display, window, &protocols, &count)) {
            found = std::find(protocols, protocols + count, Atom(m_pingAtom)) != protocols + count;
            XFree(protocols);
        }
        return found;
    };
    const quint32 client = focusedClient();
    // The window manager's active window, when it is the focused program's; else the focus window
    // and its ancestors (a program may give the focus to a window inside its own).
    const Window active = x11ActiveProgramWindow(m_display);
    if (active != None && clientOf(quint32(active)) == client)
        return takesPing(active) ? active : None;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    const Window root = DefaultRootWindow(m_display);
    for (Window window = focus; window != None && window != PointerRoot && window != root;) {
        if (clientOf(quint32(window)) != client)
            return None;
        if (takesPing(window))
            return window;
        Window rootReturn = None, parent = None;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &rootReturn, &parent, &children, &count))
            return None;
        if (children)
            XFree(children);
        window = parent;
    }
    return None;
}

void X11PasteKeystroke::watchRootForPongs(bool on)
{
    xcb_connection_t *connection = x11ToolkitConnection();
    if (!connection || on == m_watchingRoot)
        return;
    const xcb_window_t root = xcb_window_t(DefaultRootWindow(m_display));
    if (on) {
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
        if (!attributes)
            return;
        m_rootMaskBefore = attributes->your_event_mask;
        free(attributes);
    }
    const uint32_t mask = on ? (m_rootMaskBefore | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) : m_rootMaskBefore;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    m_watchingRoot = on;
    // In force before the ping goes out on the other connection.
    settleQt();
}

bool X11PasteKeystroke::probeFocus()
{
    if (!m_display || !m_resourceMask || m_xfixesEventBase < 0 || !x11ToolkitConnection())
        return false;
    catchUpOwnerChanges();
    const quint32 client = focusedClient();
    const Window window = client ? pingableFocusWindow() : None;
    if (window == None)
        return false;
    watchRootForPongs(true);
    if (!m_watchingRoot)
        return false;
    m_pingWindow = quint32(window);
    m_pingClient = client;
    m_pingRound = 0;
    sendPing();
    return true;
}

void X11PasteKeystroke::sendPing()
{
    // Our answers to what it asked so far reach the program before the ping.
    settleQt();
    m_pingStamp = m_nextPingStamp++;
    m_askedDuringPing = false;
    ++m_pingRound;
    const Window window = Window(m_pingWindow);
    // The program hears the ping after the change of the clipboard's owner (the server sends a
    // client its events in order), so by its answer it has asked whatever that change made it ask.
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = m_protocolsAtom;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = long(m_pingAtom);
    ping.xclient.data.l[1] = long(m_pingStamp);
    ping.xclient.data.l[2] = long(window);
    XSendEvent(m_display, window, False, NoEventMask, &ping);
    qCDebug(lcPasteKeystroke, "ping %u to 0x%lx", m_pingStamp, window);
    XFlush(m_display);
    // A program that never answers does not keep the root watched.
    QTimer::singleShot(30000, this, [this, stamp = m_pingStamp] {
        if (m_pingStamp == stamp) {
            m_pingStamp = 0;
            watchRootForPongs(false);
        }
    });
}

void X11PasteKeystroke::pongHeard(quint32 window, quint32 stamp)
{
    if (!m_pingStamp || stamp != m_pingStamp || window != m_pingWindow)
        return;
    qCDebug(lcPasteKeystroke, "pong %u", stamp);
    // Asked about after a change of owner that came before the answer: that change is counted first.
    readOwnerChanges();
    // What it asked while the ping was on its way may lead to more: a program that reads the
    // formats when the clipboard changes hands reads the text once it has them. It is asked again
    // until it answers having asked nothing meanwhile (a program that never stops asking, a few
    // times), so that no read the change causes comes after the paste key and passes for the paste's.
    if (m_askedDuringPing && m_pingRound < maxPingRounds) {
        sendPing();
        return;
    }
    m_pingStamp = 0;
    m_answeredSinceChange.insert(m_pingClient);
    watchRootForPongs(false);
    QMetaObject::invokeMethod(this, &PasteKeystroke::focusAnswered, Qt::QueuedConnection);
}

bool X11PasteKeystroke::givesText(quint32 target, bool clipboard) const
{
    auto known = m_targetNames.constFind(target);
    if (known == m_targetNames.constEnd()) {
        QByteArray format;
        if (char *name = XGetAtomName(m_display, Atom(target))) {
            format = name;
            XFree(name);
        }
        known = m_targetNames.insert(target, format);
    }
    const QByteArray &format = *known;
    const bool xText = format == "UTF8_STRING" || format == "STRING" || format == "TEXT" || format == "COMPOUND_TEXT";
    if (!xText && !format.startsWith("text/plain"))
        return false;
    // Qt gives the plain text under its own format names and the X names of text, and turns the
    // rest down: a browser asks for "text/plain;charset=utf-8" first, gets nothing, and reads
    // UTF8_STRING after a while. Only what is held counts (asked of Qt only while it holds the
    // selection: else it would ask the server from inside this filter).
    const QClipboard *board = QGuiApplication::clipboard();
    const QClipboard::Mode mode = clipboard ? QClipboard::Clipboard : QClipboard::Selection;
    if (!board || !(clipboard ? board->ownsClipboard() : board->ownsSelection()))
        return true;
    const QMimeData *data = board->mimeData(mode);
    if (!data)
        return true;
    if (data->hasFormat(QString::fromLatin1(format)))
        return true;
    return xText && format != "COMPOUND_TEXT" && data->hasFormat(QStringLiteral("text/plain"));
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
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto *client = static_cast<const xcb_client_message_event_t *>(message);
        if (m_pingStamp && client->format == 32 && client->type == m_protocolsAtom && client->data.data32[0] == m_pingAtom
            && client->window == xcb_window_t(DefaultRootWindow(m_display)))
            pongHeard(client->data.data32[2], client->data.data32[1]);
        return false;
    }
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
    if (client && m_pingStamp && client == m_pingClient)
        m_askedDuringPing = true;
    const bool forFormats = request->target == m_targetsAtom || request->target == m_timestampAtom || request->target == m_multipleAtom;
    // Only a text format is what the paste gives: a browser asks for richer formats first, which
    // we do not hold.
    const bool forText = !forFormats && givesText(request->target, request->selection == m_clipboardAtom);
    if (forText && request->selection == m_clipboardAtom)
        m_textReadSinceChange = true;
    if (lcPasteKeystroke().isDebugEnabled()) {
        char *name = XGetAtomName(m_display, Atom(request->target));
        qCDebug(lcPasteKeystroke, "0x%x asks for %s of %s", client, name,
                request->selection == m_clipboardAtom ? "CLIPBOARD" : "PRIMARY");
        XFree(name);
    }
    // Seen before Qt answers; the receivers act on the next turn of the loop, after the answer. A
    // read is told as a question first, then as a read, so that the read is the last word.
    if (client && client == m_pasteClient && !m_changedSincePaste) {
        QMetaObject::invokeMethod(this, &PasteKeystroke::pasteAsked, Qt::QueuedConnection);
        if (forText) {
            // It read without having asked before the keys: it pastes without asking first.
            if (!m_pasteReadByClient && !m_pasteClientHadAsked)
                m_pasteWithoutAsking.insert(client);
            m_pasteReadByClient = true;
            QMetaObject::invokeMethod(this, &PasteKeystroke::pasteFetched, Qt::QueuedConnection);
        }
    }
    QMetaObject::invokeMethod(this, &PasteKeystroke::clipboardAsked, Qt::QueuedConnection);
    if (forText)
        QMetaObject::invokeMethod(this, &PasteKeystroke::clipboardFetched, Qt::QueuedConnection);
    return false;
}
