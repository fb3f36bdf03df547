/*
 * Acts as a notification daemon: the exported slots answer the client's D-Bus calls and record
 * them in `shown` and `closed`. invokeAction() and reply() send the signals a user's click or
 * typed answer would cause. Slots and signals share m_bus, so the signals come from the connection
 * that owns the service name.
 */
#include "support/FakeNotificationServer.h"

#include <QDBusMessage>

namespace {
// Serves as both the bus name and the interface name of the signals.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationServer::FakeNotificationServer(QStringList capabilities, QObject *parent)
    : FakeNotificationServer(std::move(capabilities), QString(), parent)
{
}

// An empty address means the session bus. The connection name is fixed, so keep one instance at a
// time in a process.
FakeNotificationServer::FakeNotificationServer(QStringList capabilities, const QString &busAddress, QObject *parent)
    : QObject(parent)
    , m_bus(busAddress.isEmpty()
                ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notification-server"))
                : QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-notification-server")))
    , m_capabilities(std::move(capabilities))
{
    // The object goes first, so a client that sees the name appear finds the object already there.
    // isRegistered() is true when both steps worked.
    m_registered = m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
                   && m_bus.registerService(kService);
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_bus.unregisterService(kService);
    m_bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-server"));
}

void FakeNotificationServer::invokeAction(uint id, const QString &actionKey)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    m_bus.send(signal);
}

void FakeNotificationServer::reply(uint id, const QString &text)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("NotificationReplied"));
    signal << id << text;
    m_bus.send(signal);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return m_capabilities;
}

uint FakeNotificationServer::Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                                    const QStringList &actions, const QVariantMap &hints, int)
{
    // Ids count up from 1, since 0 is not a valid notification id. The replaced id is ignored, so
    // an update adds a new entry to `shown`.
    const uint id = m_nextId++;
    shown.append(Shown{id, summary, body, actions, hints});
    return id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    closed.append(id);
    // Reason 3: closed by a call to CloseNotification.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("NotificationClosed"));
    signal << id << uint(3);
    m_bus.send(signal);
}

// Qt sends the reference parameters as further reply values after the returned name, which gives
// the four strings clients expect.
QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("Parlune tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}
