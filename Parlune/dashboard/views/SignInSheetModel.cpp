/*
 * Signs in through the session with a typed address or a fixed one chosen by provider; only the
 * typed path touches the error text.
 */
#include "dashboard/views/SignInSheetModel.h"

#include "app/account/AuthSession.h"

SignInSheetModel::SignInSheetModel(QObject *parent)
    : SignInSheetModel(AuthSession::shared(), parent)
{
}

SignInSheetModel::SignInSheetModel(AuthSession &session, QObject *parent)
    : QObject(parent)
    , m_session(&session)
{
}

bool SignInSheetModel::attempt(const QString &email)
{
    // A null session counts as a failed attempt and shows the same error.
    const bool signedIn = m_session && m_session->signIn(email);
    const QString error = signedIn ? QString() : invalidEmail;
    // Success empties the error; a repeated failure emits nothing.
    if (error != m_error) {
        m_error = error;
        Q_EMIT errorChanged();
    }
    return signedIn;
}

void SignInSheetModel::continueWith(const QString &provider)
{
    if (!m_session)
        return;
    // The result is not looked at: the placeholders always have the shape the session accepts.
    m_session->signIn(provider == QLatin1String("apple") ? appleAddress : googleAddress);
}
