/*
 * Claims the tray watcher's name on the given bus when constructed, lists the items programs
 * register there over D-Bus, and gives up name, object and connection when destroyed.
 */
#include "journeys/StatusNotifierHost.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {
// Qt hands back the existing connection for a name already in use, so the address keeps different
// buses apart.
QString connectionName(const QString &address)
{
    return QStringLiteral("journey-tray-") + address;
}
} // namespace

StatusNotifierHost::StatusNotifierHost(const QString &busAddress)
    : m_bus(QDBusConnection::connectToBus(busAddress, connectionName(busAddress)))
{
    // The object goes up before the name, so whoever sees the name appear finds the object
    // answering.
    m_registered = m_bus.isConnected()
        && m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties)
        && m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

StatusNotifierHost::~StatusNotifierHost()
{
    const QString name = m_bus.name();
    m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(name);
}

void StatusNotifierHost::RegisterStatusNotifierItem(const QString &service)
{
    // An item gives either its bus name or its object path; in the latter case the caller's name.
    const QString item = service.startsWith(QLatin1Char('/')) ? message().service() + service : service;
    // An item registering again stays listed once, but is still announced.
    if (!m_items.contains(item))
        m_items.append(item);
    Q_EMIT StatusNotifierItemRegistered(item);
}
