#pragma once

#include <QDBusConnection>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <utility>
#include <vector>

class QDBusVirtualObject;

// A fake D-Bus service of a test's own on the test's bus (a permission store, a compositor's
// screenshot service, a portal), answering from a thread of its own as another process would, so
// that a blocking call from the test's thread still gets its answer. It owns the objects it
// serves; going away it withdraws its names and objects, leaves the bus and ends its thread.
class ThreadedBusService
{
public:
    // Connects to the bus at `address`, under a connection of its own.
    explicit ThreadedBusService(const QString &address);
    ~ThreadedBusService();
    ThreadedBusService(const ThreadedBusService &) = delete;
    ThreadedBusService &operator=(const ThreadedBusService &) = delete;

    bool isConnected() const { return m_bus.isConnected(); }
    // The service's own connection, for the signals its objects send.
    QDBusConnection connection() const { return m_bus; }

    // Makes a `T` from `args`, moves it onto the service's thread and serves it at `path`: a
    // QDBusVirtualObject takes every call on the path, a plain QObject its slots and properties
    // (`options`). Returns the object, or nullptr when the path could not be registered.
    template<typename T, typename... Args>
    T *serve(const QString &path, Args &&...args)
    {
        return static_cast<T *>(adopt(path, std::make_unique<T>(std::forward<Args>(args)...)));
    }
    template<typename T, typename... Args>
    T *serveObject(const QString &path, QDBusConnection::RegisterOptions options, Args &&...args)
    {
        return static_cast<T *>(adopt(path, std::make_unique<T>(std::forward<Args>(args)...), options));
    }

    // Takes the well-known `name` on the bus; false when another connection holds it.
    bool take(const QString &name);
    // Gives `name` up, as the service's process would when it quits.
    bool release(const QString &name);

    // Runs `change` on the service's thread and returns once it ran, so that an object's state
    // never changes under a call it is answering.
    template<typename F>
    void onItsThread(F change)
    {
        QMetaObject::invokeMethod(m_context.get(), std::move(change), Qt::BlockingQueuedConnection);
    }

private:
    QObject *adopt(const QString &path, std::unique_ptr<QObject> object,
                   QDBusConnection::RegisterOptions options = QDBusConnection::ExportAllContents);

    QString m_connectionName;
    QDBusConnection m_bus;
    QThread m_thread;
    std::unique_ptr<QObject> m_context; // lives on the thread: onItsThread's receiver
    std::vector<std::pair<QString, std::unique_ptr<QObject>>> m_objects;
    QStringList m_names;
};
