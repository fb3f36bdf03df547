#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AuthSession;
class QJSEngine;
class QQmlEngine;

// The sign-in session as the dashboard's pages see it (`DashboardAccount.email`), one QML
// singleton over the process-wide session.
class DashboardAccount : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)

public:
    explicit DashboardAccount(AuthSession &session, QObject *parent = nullptr);
    static DashboardAccount *create(QQmlEngine *, QJSEngine *);

    QString email() const;
    bool signedIn() const;
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void changed();

private:
    QPointer<AuthSession> m_session;
};
