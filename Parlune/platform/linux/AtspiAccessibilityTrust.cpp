#include "platform/linux/AtspiAccessibilityTrust.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

namespace {
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

AtspiAccessibilityTrust::AtspiAccessibilityTrust(QDBusConnection bus, QObject *parent)
    : AccessibilityTrust(parent)
    , m_bus(std::move(bus))
{
}

bool AtspiAccessibilityTrust::isTrusted() const
{
    QDBusInterface properties(kService, kPath, kProperties, m_bus);
    properties.setTimeout(1000);
    const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), kStatus, QStringLiteral("IsEnabled"));
    return reply.isValid() && reply.value().variant().toBool();
}

bool AtspiAccessibilityTrust::promptIfNeeded()
{
    if (isTrusted())
        return true;
    QDBusInterface properties(kService, kPath, kProperties, m_bus);
    properties.setTimeout(1000);
    properties.call(QStringLiteral("Set"), kStatus, QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true)));
    return isTrusted();
}
