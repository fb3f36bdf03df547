/*
 * Checks that revealing a folder reaches the desktop's file manager over D-Bus as a file URI. A
 * thread puts a fake file manager on the session bus and publishes a pointer to it once
 * registration has been tried. The test waits for that pointer, calls the opener, and reads back
 * the URIs the fake recorded.
 */
#include "platform/linux/DesktopUrlOpener.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The desktop's file-manager service, answering on a bus connection and thread of its own so
// that the opener's blocking call can reach it.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown() const
    {
        QMutexLocker lock(&m_mutex);
        return m_shown;
    }

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        QMutexLocker lock(&m_mutex);
        m_shown.append(uris);
    }

private:
    // ShowItems() runs on the service thread while shown() is called from the test's thread, so
    // both take this lock.
    mutable QMutex m_mutex;
    QStringList m_shown;
};

class FileManagerThread : public QThread
{
public:
    std::atomic<FakeFileManager *> manager{nullptr};
    bool registered = false; // read once `manager` is set

protected:
    void run() override
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager"));
        // Created inside run() so that it belongs to this thread and its slots run in the loop
        // below. It lives on this stack, so the pointer is good only until quit() ends exec().
        FakeFileManager fake;
        registered = bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake, QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
        // Set after registered, because the waiting test reads that flag as soon as it sees the
        // pointer.
        manager = &fake;
        exec();
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        manager = nullptr;
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    }
};

} // namespace

TEST(DesktopUrlOpener, RevealAsksTheFileManagerToSelectTheItem)
{
    FileManagerThread thread;
    thread.start();
    while (!thread.manager)
        QThread::msleep(5);
    ASSERT_TRUE(thread.registered);

    DesktopUrlOpener opener;
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/home/someone/.local/share/Parlune/Skills"));
    EXPECT_TRUE(opener.revealInFileManager(folder));
    EXPECT_EQ(thread.manager.load()->shown(), QStringList{QStringLiteral("file:///home/someone/.local/share/Parlune/Skills")});

    thread.quit();
    thread.wait();
}

#include "DesktopUrlOpenerTest.moc"
