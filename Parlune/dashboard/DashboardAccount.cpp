/*
 * Forwards the session's email, sign-in state and sign-out to QML, holding a guarded pointer so
 * that a destroyed session reads as signed out.
 */
#include "dashboard/DashboardAccount.h"

#include "app/account/AuthSession.h"

DashboardAccount::DashboardAccount(AuthSession &session, QObject *parent)
    : QObject(parent)
    , m_session(&session)
{
    // One signal serves both properties, so signedIn is read again only when the email changes.
    connect(&session, &AuthSession::emailChanged, this, &DashboardAccount::changed);
}

DashboardAccount *DashboardAccount::create(QQmlEngine *, QJSEngine *)
{
    // Owned by the engine, which deletes it with itself.
    return new DashboardAccount(AuthSession::shared());
}

QString DashboardAccount::email() const
{
    return m_session ? m_session->emailText() : QString();
}

bool DashboardAccount::signedIn() const
{
    return m_session && m_session->isSignedIn();
}

void DashboardAccount::signOut()
{
    if (m_session)
        m_session->signOut();
}
