/*
 * Probes for an interface by reading one of its properties, after two cheaper checks that can end
 * the probe early with false.
 */
#include "platform/wayland/DBusService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace DBusService {

bool answersProperty(const QDBusConnection &bus, const QString &service, const QString &objectPath, const QString &interface,
                     const QString &property)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A method call can make the bus start an activatable service; asking first keeps the probe
    // from launching one.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(service);
    if (!registered.isValid() || !registered.value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << property;
    // An error reply or a timeout gives another type, hence false.
    return bus.call(get, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

} // namespace DBusService
