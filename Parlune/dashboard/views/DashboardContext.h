#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AuthSession;
class DashboardNav;
class QJSEngine;
class QQmlEngine;

// What every dashboard page may read, as one QML singleton: the navigation requests
// (`DashboardContext.nav.requestedTab`) and the signed-in account.
class DashboardContext : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QObject *nav READ nav CONSTANT)
    Q_PROPERTY(QString email READ email NOTIFY accountChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    // Why requests go out without the sign-in (a keyring that does not answer); empty when they do not.
    Q_PROPERTY(QString unsignedNotice READ unsignedNotice NOTIFY accountChanged)

public:
    DashboardContext(DashboardNav &nav, AuthSession &session, QObject *parent = nullptr);
    // Over the process-wide requests and session.
    static DashboardContext *create(QQmlEngine *, QJSEngine *);

    QObject *nav() const;
    QString email() const;
    bool signedIn() const;
    QString unsignedNotice() const;
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void accountChanged();

private:
    QPointer<DashboardNav> m_nav;
    QPointer<AuthSession> m_session;
};
