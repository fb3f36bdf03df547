#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A desktop notification server on the session bus, on a connection of its own, scripted by a test.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        uint id;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    explicit FakeNotificationServer(QStringList capabilities, QObject *parent = nullptr);
    // On the bus at `busAddress` (a private bus of the test) instead of the session bus.
    FakeNotificationServer(QStringList capabilities, const QString &busAddress, QObject *parent = nullptr);
    ~FakeNotificationServer() override;

    bool isRegistered() const { return m_registered; }
    // Emits a signal as the server would, from the server's own connection, for the notification
    // `id`, whether or not it is still shown (a user who typed into it before it closed).
    void invokeAction(uint id, const QString &actionKey);
    void reply(uint id, const QString &text);

    QList<Shown> shown;
    QList<uint> closed; // ids the client closed with CloseNotification

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    uint m_nextId = 1;
    bool m_registered = false;
};
