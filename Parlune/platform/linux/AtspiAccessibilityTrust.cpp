#include "platform/linux/AtspiAccessibilityTrust.h"

#include "platform/Log.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

PARLUNE_LOGGING_CATEGORY(lcAccessibility, "AccessibilityTrust")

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
    Log::line(lcAccessibility(), QStringLiteral("Brenvoll AccessibilityTrust: accessibility is off, so Parlune cannot read "
                                                "other windows' text; turn it on in the desktop's accessibility settings, or "
                                                "run: gsettings set org.gnome.desktop.interface toolkit-accessibility true"));
    return false;
}

bool AtspiAccessibilityTrust::requestAccess()
{
    if (isTrusted())
        return true;
    QDBusInterface properties(kService, kPath, kProperties, m_bus);
    properties.setTimeout(1000);
    properties.call(QStringLiteral("Set"), kStatus, QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true)));
    return isTrusted();
}
