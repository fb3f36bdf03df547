/*
 * Serves D-Bus objects from a separate thread over a private, named connection. Objects are moved
 * to that thread before they are registered, and teardown runs in the opposite direction: names,
 * objects, connection, then the thread.
 */
#include "support/ThreadedBusService.h"

#include <QDBusVirtualObject>

#include <atomic>

namespace {
QString nextConnectionName()
{
    // Qt looks connections up by name, so two services sharing one would share a connection; the
    // counter keeps them apart.
    static std::atomic<int> count = 0;
    return QStringLiteral("threaded-bus-service-%1").arg(++count);
}
} // namespace

ThreadedBusService::ThreadedBusService(const QString &address)
    : m_connectionName(nextConnectionName())
    , m_bus(QDBusConnection::connectToBus(address, m_connectionName))
    , m_context(std::make_unique<QObject>())
{
    m_thread.start();
    m_context->moveToThread(&m_thread);
}

ThreadedBusService::~ThreadedBusService()
{
    for (const QString &name : std::as_const(m_names))
        m_bus.unregisterService(name);
    for (const auto &[path, object] : m_objects)
        m_bus.unregisterObject(path);
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
    // With the thread ended nothing else can reach the objects: they go here.
    m_objects.clear();
    m_context.reset();
}

QObject *ThreadedBusService::adopt(const QString &path, std::unique_ptr<QObject> object, QDBusConnection::RegisterOptions options)
{
    // Moved before registration, so that no call can arrive while the object still belongs to the
    // caller's thread. Qt requires the object to have no parent for this.
    object->moveToThread(&m_thread);
    auto *virtualObject = dynamic_cast<QDBusVirtualObject *>(object.get());
    const bool registered = virtualObject ? m_bus.registerVirtualObject(path, virtualObject)
                                          : m_bus.registerObject(path, object.get(), options);
    if (!registered)
        return nullptr;
    QObject *served = object.get();
    m_objects.emplace_back(path, std::move(object));
    return served;
}

bool ThreadedBusService::take(const QString &name)
{
    if (!m_bus.registerService(name))
        return false;
    m_names.append(name);
    return true;
}

bool ThreadedBusService::release(const QString &name)
{
    // Forgotten here so that the destructor does not unregister the name a second time.
    m_names.removeAll(name);
    return m_bus.unregisterService(name);
}
