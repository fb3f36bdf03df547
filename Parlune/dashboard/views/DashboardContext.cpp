/*
 * Passes the navigation object and the account state to QML without storing copies: each read asks
 * the session again. If the session is gone, the account reads as signed out with empty texts.
 */
#include "dashboard/views/DashboardContext.h"

#include "app/account/AuthSession.h"
#include "dashboard/DashboardNav.h"

DashboardContext::DashboardContext(DashboardNav &nav, AuthSession &session, QObject *parent)
    : QObject(parent)
    , m_nav(&nav)
    , m_session(&session)
{
    // Both session signals end in one accountChanged, so email, sign-in state and notice are read
    // again together.
    connect(&session, &AuthSession::emailChanged, this, &DashboardContext::accountChanged);
    connect(&session, &AuthSession::callsUnsignedChanged, this, &DashboardContext::accountChanged);
}

// QML calls this factory because the constructor needs arguments and the engine cannot create the
// object by itself.
DashboardContext *DashboardContext::create(QQmlEngine *, QJSEngine *)
{
    // Owned by the engine, which deletes it with itself.
    return new DashboardContext(DashboardNav::shared(), AuthSession::shared());
}

QObject *DashboardContext::nav() const
{
    return m_nav;
}

QString DashboardContext::email() const
{
    return m_session ? m_session->emailText() : QString();
}

bool DashboardContext::signedIn() const
{
    return m_session && m_session->isSignedIn();
}

QString DashboardContext::unsignedNotice() const
{
    return m_session ? m_session->unsignedNotice() : QString();
}

void DashboardContext::signOut()
{
    if (m_session)
        m_session->signOut();
}
