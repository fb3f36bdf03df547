#include "platform/linux/X11WindowStackWatcher.h"

#include "platform/Log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

PARLUNE_LOGGING_CATEGORY(lcStackWatcher, "X11WindowStackWatcher")

X11WindowStackWatcher::X11WindowStackWatcher(QObject *parent)
    : WindowStackWatcher(parent)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        Log::warning(lcStackWatcher(), QStringLiteral("Brenvoll X11WindowStackWatcher: cannot open the X display"));
        return;
    }
    m_display = display;
    const QByteArray atomName = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    m_compositorAtom = XInternAtom(display, atomName.constData(), False);
    int errorBase = 0;
    if (XFixesQueryExtension(display, &m_xfixesEventBase, &errorBase))
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), m_compositorAtom,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    m_hasCompositor = queryCompositor();
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11WindowStackWatcher::readEvents);
    QTimer::singleShot(0, this, &X11WindowStackWatcher::readEvents);
}

X11WindowStackWatcher::~X11WindowStackWatcher()
{
    delete m_notifier;
    if (m_display)
        XCloseDisplay(m_display);
}

void X11WindowStackWatcher::setOwnWindows(const QList<WId> &windows)
{
    m_own.clear();
    for (WId id : windows)
        m_own.insert(static_cast<unsigned long>(id));
}

void X11WindowStackWatcher::holdEvents(bool held)
{
    if (!m_notifier)
        return;
    m_notifier->setEnabled(!held);
    if (!held)
        readEvents();
}

bool X11WindowStackWatcher::queryCompositor() const
{
    return m_display && XGetSelectionOwner(m_display, m_compositorAtom) != None;
}

void X11WindowStackWatcher::readEvents()
{
    if (!m_display)
        return;
    bool stack = false;
    bool compositor = false;
    // One read of the socket, then what it queued: our own overlays' moves come here too.
    for (int queued = XEventsQueued(m_display, QueuedAfterReading); queued > 0; queued = XEventsQueued(m_display, QueuedAlready)) {
        XEvent event;
        XNextEvent(m_display, &event);
        switch (event.type) {
        case MapNotify:
            stack |= !m_own.contains(event.xmap.window);
            break;
        case ConfigureNotify:
            // Our overlays move every frame; only others' restacking matters.
            stack |= !m_own.contains(event.xconfigure.window);
            break;
        case CirculateNotify:
            stack |= !m_own.contains(event.xcirculate.window);
            break;
        case ReparentNotify:
            stack |= !m_own.contains(event.xreparent.window);
            break;
        default:
            if (m_xfixesEventBase && event.type == m_xfixesEventBase + XFixesSelectionNotify)
                compositor = true;
            break;
        }
    }
    if (compositor) {
        const bool now = queryCompositor();
        if (now != m_hasCompositor) {
            m_hasCompositor = now;
            Q_EMIT compositorChanged();
        }
    }
    if (stack)
        Q_EMIT stackChanged();
}
