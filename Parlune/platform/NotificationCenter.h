#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>

// The in-process notification centre: named announcements such as "Parlune.auth.didChange",
// delivered on the main thread to whoever observes the name.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    static NotificationCenter &defaultCenter();

    // Posts now; observers run before post() returns when called on the main thread.
    void post(const QString &name, const QVariantMap &userInfo = {});

    // Calls `handler` for every post of `name` while `context` lives.
    QMetaObject::Connection observe(const QString &name, const QObject *context,
                                    std::function<void(const QVariantMap &)> handler);

Q_SIGNALS:
    void posted(const QString &name, const QVariantMap &userInfo);
};
