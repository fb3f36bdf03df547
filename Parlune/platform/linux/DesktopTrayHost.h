#pragma once

#include "platform/TrayHost.h"

#include <QDBusConnection>

class QSocketNotifier;
class QTimer;
struct _XDisplay;

// The trays of a Linux desktop: the StatusNotifierWatcher on `bus` once it has a host (the panel
// that draws the icons; KDE's watcher runs before its panel does), and the owner of the X system
// tray selection _NET_SYSTEM_TRAY_S<n>, watched through XFixes on a connection of its own to the
// X display `xDisplay` (empty: $DISPLAY; none when it cannot be opened).
// A host that comes later is found by every road a desktop offers, since not every watcher
// announces it: the watcher's signal; the watcher asked at once when a host's own name comes on
// the bus (a panel takes org.kde.StatusNotifierHost-<pid> as it registers) or goes; and the
// watcher asked again, soon and then more and more seldom, while it has none. Its word counts:
// the toolkit shows its icon there only once the watcher says it has a host.
class DesktopTrayHost final : public TrayHost
{
    Q_OBJECT

public:
    explicit DesktopTrayHost(QDBusConnection bus, const QString &xDisplay = {}, QObject *parent = nullptr);
    ~DesktopTrayHost() override;

    bool isPresent() const override { return m_statusNotifierHost || m_xTray; }

private Q_SLOTS:
    void statusNotifierHostRegistered();
    void nameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    static bool isHostName(const QString &name);
    void watcherChanged(bool up);
    void refresh();
    void askAgainLater();
    void openXTray(const QString &xDisplay);
    void readXEvents();
    bool queryXTray() const;
    void askStatusNotifierHost();
    void update(bool statusNotifierHost, bool xTray);

    QDBusConnection m_bus;
    bool m_watcherUp = false;
    bool m_watcherHasHost = false; // what the watcher said
    quint64 m_hostNews = 0;        // counts what the watcher and the hosts did: answers older are stale
    QTimer *m_askAgain = nullptr;
    int m_askAgainMs = 0;
    bool m_statusNotifierHost = false;
    bool m_xTray = false;
    struct _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    unsigned long m_trayAtom = 0;
    int m_xfixesEventBase = -1;
};
