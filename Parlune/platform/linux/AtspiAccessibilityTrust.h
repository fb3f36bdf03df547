#pragma once

#include "platform/AccessibilityTrust.h"

#include <QDBusConnection>
#include <QVariantMap>

#include <optional>

class QDBusServiceWatcher;

// Trusted means the desktop's accessibility bus answers and reports itself enabled. The answer is
// asked once and then kept current by the bus launcher's change signal, so checking it often
// (the companion's permission rows) costs no bus round trip.
class AtspiAccessibilityTrust final : public AccessibilityTrust
{
    Q_OBJECT

public:
    explicit AtspiAccessibilityTrust(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    bool isTrusted() const override;
    // Logs that accessibility is off and how to turn it on. It is not switched on here: that
    // turns on accessibility for every application of the session.
    bool promptIfNeeded() override;
    // Turns the accessibility bus on (org.a11y.Status.IsEnabled), which is what the desktop's own
    // accessibility switch does.
    bool requestAccess() override;

private slots:
    void statusChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_launcherWatcher = nullptr;
    // Unknown until asked, and again whenever the launcher comes or goes.
    mutable std::optional<bool> m_enabled;
};
