#pragma once

#include "platform/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QSet>

// Notifications through the desktop's org.freedesktop.Notifications service.
//
// Answers (ActionInvoked, NotificationReplied) are accepted only from the bus name that took the
// notification and only for ids we posted: any other client on the session bus could otherwise
// forge a click or a reply.
class DBusUserNotificationCenter final : public UserNotificationCenter
{
    Q_OBJECT

public:
    explicit DBusUserNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus(),
                                        QObject *parent = nullptr);

    void setCategories(const QList<Category> &categories) override;
    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<void> add(Request request) override;
    void withdraw(const QString &identifier) override;

    // What the server says it can do (cached after the first successful ask).
    QCoro::Task<QStringList> capabilities();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void onNotificationReplied(uint id, const QString &text, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    struct Posted {
        QString owner; // unique bus name of the server that took it
        Request request;
    };
    const Posted *postedFrom(uint id, const QDBusMessage &message) const;
    // Says so in the log when `id` was taken back.
    bool wasWithdrawn(uint id) const;

    QDBusConnection m_bus;
    QHash<QString, Category> m_categories;
    QHash<uint, Posted> m_posted;
    // Each add is numbered as it starts; a withdrawal takes back every add of its identifier
    // numbered up to then, also one whose Notify has not been answered yet.
    quint64 m_adds = 0;
    QHash<QString, quint64> m_withdrawnUpTo;
    QSet<uint> m_withdrawn; // ids taken back: a late answer to one is logged, not reported
    std::optional<QStringList> m_capabilities;
};
