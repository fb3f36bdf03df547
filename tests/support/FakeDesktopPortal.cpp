#include "support/FakeDesktopPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QMutexLocker>
#include <QWaitCondition>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
QWaitCondition readyCondition;
} // namespace

class FakeDesktopPortalObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakeDesktopPortalObject(FakeDesktopPortal *owner)
        : m_owner(owner)
    {
    }

public Q_SLOTS:
    // Read answers a variant holding a variant, as the portal does.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(m_owner->colorScheme())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    }

private:
    FakeDesktopPortal *m_owner;
};

FakeDesktopPortal::FakeDesktopPortal()
    : m_connectionName(QStringLiteral("fake-desktop-portal-%1").arg(quintptr(this)))
{
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    quit();
    wait();
}

bool FakeDesktopPortal::start()
{
    QMutexLocker lock(&m_mutex);
    QThread::start();
    while (!m_ready)
        readyCondition.wait(&m_mutex);
    return m_registered;
}

void FakeDesktopPortal::setColorScheme(uint scheme)
{
    m_colorScheme = scheme;
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), scheme);
}

void FakeDesktopPortal::announce(const QString &group, const QString &key, uint value)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    QDBusConnection(m_connectionName).send(signal);
}

void FakeDesktopPortal::run()
{
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
        FakeDesktopPortalObject object(this);
        const bool registered = bus.isConnected() && bus.registerObject(kPath, &object, QDBusConnection::ExportAllSlots)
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
    QDBusConnection::disconnectFromBus(m_connectionName);
}

#include "FakeDesktopPortal.moc"
