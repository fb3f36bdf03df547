/*
 * Tracks whether the StatusNotifier watcher has a host and whether the X tray selection has an
 * owner, and emits appeared() when isPresent() turns from false to true. The constructor settles
 * both with blocking calls; afterwards D-Bus signals, a retry timer and X events bring changes in
 * through the event loop. Bus news sets m_watcherUp and m_watcherHasHost, which refresh()
 * combines, and both sources end in update(). m_hostNews ties each asynchronous answer to the
 * moment of its question, so that an outdated one is dropped.
 */
#include "platform/linux/DesktopTrayHost.h"

#include "platform/Log.h"
#include "platform/linux/XcbEvents.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

PARLUNE_LOGGING_CATEGORY(lcTrayHost, "DesktopTrayHost")

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
constexpr int kFirstAskAgainMs = 1000;
constexpr int kLastAskAgainMs = 60000;

// Properties.Get wraps the value in a variant, which is why both readers of the reply unwrap a
// QDBusVariant before they take the bool.
QDBusMessage hostRegisteredQuestion()
{
    QDBusMessage message = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not start a watcher that no panel uses.
    message.setAutoStartService(false);
    return message;
}
} // namespace

DesktopTrayHost::DesktopTrayHost(QDBusConnection bus, const QString &xDisplay, QObject *parent)
    : TrayHost(parent)
    , m_bus(std::move(bus))
{
    if (m_bus.isConnected()) {
        // Stays null without a bus connection; the functions that use the timer are reached only
        // from the connections made in this block.
        m_askAgain = new QTimer(this);
        m_askAgain->setSingleShot(true);
        connect(m_askAgain, &QTimer::timeout, this, &DesktopTrayHost::askStatusNotifierHost);
        // The subscriptions come before the first question, so a host that registers while the
        // question is under way is still noticed.
        auto *watcher = new QDBusServiceWatcher(kWatcher, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &, const QString &owner) { watcherChanged(!owner.isEmpty()); });
        m_bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"), this,
                      SLOT(statusNotifierHostRegistered()));
        m_bus.connect(kBus, kBusPath, kBus, QStringLiteral("NameOwnerChanged"), this,
                      SLOT(nameOwnerChanged(QString, QString, QString)));
        // The first answer before the launch goes on, as the toolkit's own look for a tray is.
        if (QDBusConnectionInterface *daemon = m_bus.interface(); daemon && daemon->isServiceRegistered(kWatcher)) {
            m_watcherUp = true;
            // Holds up construction for at most two seconds; an error or a time-out counts as no
            // host, and the retry timer takes over.
            const QDBusMessage reply = m_bus.call(hostRegisteredQuestion(), QDBus::Block, 2000);
            m_watcherHasHost = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                && qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
        }
        // Set directly and not through update(), so construction emits no appeared(): the creator
        // reads isPresent() instead.
        m_statusNotifierHost = m_watcherUp && m_watcherHasHost;
        if (m_watcherUp && !m_statusNotifierHost)
            askAgainLater();
    }
    openXTray(xDisplay);
    Log::line(lcTrayHost(), QStringLiteral("Brenvoll DesktopTrayHost: status notifier host=%1 X tray=%2")
                                .arg(m_statusNotifierHost ? QStringLiteral("yes") : QStringLiteral("no"),
                                     m_xTray ? QStringLiteral("yes") : QStringLiteral("no")));
}

DesktopTrayHost::~DesktopTrayHost()
{
    // The notifier watches the display's socket, so it has to go before the connection closes;
    // left to the QObject parent, it would be deleted only afterwards.
    delete m_notifier;
    if (m_display)
        XCloseDisplay(m_display);
}

bool DesktopTrayHost::isHostName(const QString &name)
{
    return name.startsWith(QLatin1String("org.kde.StatusNotifierHost-"))
        || name.startsWith(QLatin1String("org.freedesktop.StatusNotifierHost-"));
}

void DesktopTrayHost::statusNotifierHostRegistered()
{
    ++m_hostNews;
    m_watcherHasHost = true;
    refresh();
}

void DesktopTrayHost::nameOwnerChanged(const QString &name, const QString &, const QString &newOwner)
{
    // A panel takes its host's name just before it registers, and leaves with it: the watcher is
    // asked at once, and again soon after, whatever its signals said.
    if (!isHostName(name) || !m_watcherUp)
        return;
    // Counted before the new question goes out, so that question carries the new number and
    // earlier ones become stale. Only the flag is cleared here: the answer leads to refresh(), so
    // if another host remains the reported state does not flicker.
    ++m_hostNews;
    if (newOwner.isEmpty())
        m_watcherHasHost = false;
    m_askAgainMs = 0;
    askStatusNotifierHost();
}

void DesktopTrayHost::watcherChanged(bool up)
{
    ++m_hostNews;
    m_watcherUp = up;
    // A watcher that has just started or been replaced may know no host yet, so what the previous
    // one said is forgotten.
    m_watcherHasHost = false;
    m_askAgainMs = 0;
    if (up)
        askStatusNotifierHost();
    else
        m_askAgain->stop();
    refresh();
}

void DesktopTrayHost::refresh()
{
    // The toolkit shows its icon through the watcher only once the watcher says it has a host.
    update(m_watcherUp && m_watcherHasHost, m_xTray);
}

// From 0 the delays run 1000, 2000, 4000 and so on to 32000 ms; the next doubling, 64000, is
// capped at 60000 and stays there. Resetting m_askAgainMs to 0 starts the series again.
void DesktopTrayHost::askAgainLater()
{
    // Soon, then more and more seldom: a panel comes within seconds of its session, or much later.
    m_askAgainMs = m_askAgainMs == 0 ? kFirstAskAgainMs : std::min(2 * m_askAgainMs, kLastAskAgainMs);
    m_askAgain->start(m_askAgainMs);
}

void DesktopTrayHost::askStatusNotifierHost()
{
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(hostRegisteredQuestion(), 2000), this);
    // Keeps the count as it was when asking. If it was 3 and a host registers meanwhile, making it
    // 4, a late "no host" is ignored. Dropping it needs no new retry, because the news that raised
    // the count either set the host flag, asked again itself or took the watcher down.
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, news = m_hostNews](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        // What the watcher or a host did since the question was asked is newer than its answer.
        if (!m_watcherUp || news != m_hostNews)
            return;
        m_watcherHasHost = !reply.isError() && reply.value().variant().toBool();
        refresh();
        if (!m_statusNotifierHost)
            askAgainLater();
    });
}

void DesktopTrayHost::openXTray(const QString &xDisplay)
{
    const QByteArray name = xDisplay.toLocal8Bit();
    Display *display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        return;
    m_display = display;
    // Each X screen has its own tray selection; screen 0 gives _NET_SYSTEM_TRAY_S0.
    const QByteArray atomName = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
    m_trayAtom = XInternAtom(display, atomName.constData(), False);
    int errorBase = 0;
    if (XFixesQueryExtension(display, &m_xfixesEventBase, &errorBase)) {
        // The last two masks cover a tray whose window or connection goes away without handing the
        // selection over.
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), m_trayAtom,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
    } else {
        m_xfixesEventBase = -1;
    }
    XSync(display, False);
    // Read after the watch is set, so a tray that comes later than this query produces an event.
    m_xTray = queryXTray();
    // Without XFixes no events will come, so the answer just read stands for the life of the
    // object.
    if (m_xfixesEventBase < 0)
        return;
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DesktopTrayHost::readXEvents);
    // Waiting for the replies above may already have moved events from the socket into the queue,
    // where the notifier would not see them; one unconditional read picks them up.
    QTimer::singleShot(0, this, &DesktopTrayHost::readXEvents);
}

bool DesktopTrayHost::queryXTray() const
{
    return m_display && XGetSelectionOwner(m_display, m_trayAtom) != None;
}

void DesktopTrayHost::readXEvents()
{
    bool changed = false;
    readXcbEvents(XGetXCBConnection(m_display), [&](const xcb_generic_event_t *event) {
        // The mask removes the bit that marks events sent by another client. Events only raise a
        // flag, and the owner is queried once after the queue is drained, so a burst of changes
        // ends in the current state.
        changed |= (event->response_type & 0x7f) == m_xfixesEventBase + XFixesSelectionNotify;
    });
    if (changed)
        update(m_statusNotifierHost, queryXTray());
}

void DesktopTrayHost::update(bool statusNotifierHost, bool xTray)
{
    const bool before = isPresent();
    if (statusNotifierHost != m_statusNotifierHost || xTray != m_xTray) {
        Log::line(lcTrayHost(), QStringLiteral("Brenvoll DesktopTrayHost: status notifier host=%1 X tray=%2")
                                    .arg(statusNotifierHost ? QStringLiteral("yes") : QStringLiteral("no"),
                                         xTray ? QStringLiteral("yes") : QStringLiteral("no")));
    }
    m_statusNotifierHost = statusNotifierHost;
    m_xTray = xTray;
    // A second tray beside a present one is logged but not signalled. The members are stored
    // first, so a slot that calls isPresent() sees the new state.
    if (!before && isPresent())
        Q_EMIT appeared();
}
