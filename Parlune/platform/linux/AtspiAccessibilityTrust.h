#pragma once

#include "platform/AccessibilityTrust.h"

#include <QDBusConnection>

// Trusted means the desktop's accessibility bus answers and reports itself enabled.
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

private:
    QDBusConnection m_bus;
};
