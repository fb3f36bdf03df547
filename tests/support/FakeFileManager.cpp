/*
 * Runs a D-Bus service on a worker thread and notes the URIs passed to ShowItems. start() launches
 * the thread and blocks until run() has published whether registration worked. The worker then
 * appends to m_shown while the test reads copies through shownItems(), so both sides take m_mutex.
 */
#include "support/FakeFileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QMutexLocker>
#include <QWaitCondition>

namespace {
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
QWaitCondition readyCondition;
} // namespace

class FakeFileManagerObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManagerObject(FakeFileManager *owner)
        : m_owner(owner)
    {
    }

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        QMutexLocker lock(&m_owner->m_mutex);
        m_owner->m_shown += uris;
    }

private:
    FakeFileManager *m_owner;
};

FakeFileManager::FakeFileManager() = default;

FakeFileManager::~FakeFileManager()
{
    // The thread must have ended before the members go, because run() and the exported object
    // still use them.
    quit();
    wait();
}

bool FakeFileManager::start()
{
    QMutexLocker lock(&m_mutex);
    QThread::start();
    // Waiting releases m_mutex so that run() can set the flags. The condition is shared by all
    // instances, so a wake-up proves nothing until m_ready is checked again.
    while (!m_ready)
        readyCondition.wait(&m_mutex);
    return m_registered;
}

QStringList FakeFileManager::shownItems() const
{
    QMutexLocker lock(&m_mutex);
    return m_shown;
}

void FakeFileManager::run()
{
    // The object's address keeps connection names distinct between live instances. The inner block
    // destroys the exported object and the local connection handle before the name is
    // disconnected.
    const QString name = QStringLiteral("fake-file-manager-%1").arg(quintptr(this));
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        FakeFileManagerObject object(this);
        const bool registered = bus.isConnected()
            && bus.registerObject(kPath, &object, QDBusConnection::ExportAllSlots)
            && bus.registerService(kService);
        {
            QMutexLocker lock(&m_mutex);
            m_registered = registered;
            m_ready = true;
            readyCondition.wakeAll();
        }
        if (registered)
            exec();
        bus.unregisterService(kService);
        bus.unregisterObject(kPath);
    }
    QDBusConnection::disconnectFromBus(name);
}

#include "FakeFileManager.moc"
