#pragma once

#include "platform/TrayHost.h"

#include <QDBusConnection>

class QSocketNotifier;
struct _XDisplay;

// The trays of a Linux desktop: the StatusNotifierWatcher on `bus` once it has a host (the panel
// that draws the icons; KDE's watcher runs before its panel does), and the owner of the X system
// tray selection _NET_SYSTEM_TRAY_S<n>, watched through XFixes on a connection of its own to the
// X display `xDisplay` (empty: $DISPLAY; none when it cannot be opened).
class DesktopTrayHost final : public TrayHost
{
    Q_OBJECT

public:
    explicit DesktopTrayHost(QDBusConnection bus, const QString &xDisplay = {}, QObject *parent = nullptr);
    ~DesktopTrayHost() override;

    bool isPresent() const override { return m_statusNotifierHost || m_xTray; }

private Q_SLOTS:
    void statusNotifierHostRegistered();

private:
    void openXTray(const QString &xDisplay);
    void readXEvents();
    bool queryXTray() const;
    void askStatusNotifierHost();
    void update(bool statusNotifierHost, bool xTray);

    QDBusConnection m_bus;
    bool m_statusNotifierHost = false;
    bool m_xTray = false;
    struct _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    unsigned long m_trayAtom = 0;
    int m_xfixesEventBase = -1;
};
