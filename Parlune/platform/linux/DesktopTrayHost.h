#pragma once

#include "platform/TrayHost.h"

#include <QDBusConnection>
#include <QSet>

class QSocketNotifier;
class QTimer;
struct _XDisplay;

// The trays of a Linux desktop: the StatusNotifierWatcher on `bus` once it has a host (the panel
// that draws the icons; KDE's watcher runs before its panel does), and the owner of the X system
// tray selection _NET_SYSTEM_TRAY_S<n>, watched through XFixes on a connection of its own to the
// X display `xDisplay` (empty: $DISPLAY; none when it cannot be opened).
// A host that comes later is found by every road a desktop offers, since not every watcher
// announces it: the watcher's signal, the host's own name on the bus (the panel takes
// org.kde.StatusNotifierHost-<pid> before it registers), and the watcher asked again, soon and
// then more and more seldom, while it has none.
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
    QSet<QString> m_hostNames;     // hosts' names on the bus
    QTimer *m_askAgain = nullptr;
    int m_askAgainMs = 0;
    bool m_statusNotifierHost = false;
    bool m_xTray = false;
    struct _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    unsigned long m_trayAtom = 0;
    int m_xfixesEventBase = -1;
};
