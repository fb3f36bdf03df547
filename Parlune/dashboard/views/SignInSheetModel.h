#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AuthSession;

// The state behind the home tab's sign-in sheet (SignInSheet.qml). Every way in signs in locally
// through the session's signIn(email): no code, no server, no token.
class SignInSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The validation message under the e-mail field; empty when none. It stays until a sign-in
    // succeeds.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    static inline const QString appleAddress = QStringLiteral("apple-user@privaterelay.parlune.app");
    static inline const QString googleAddress = QStringLiteral("google-user@accounts.parlune.app");
    static inline const QString invalidEmail = QStringLiteral("Enter a valid email.");

    // Over the process-wide session.
    explicit SignInSheetModel(QObject *parent = nullptr);
    explicit SignInSheetModel(AuthSession &session, QObject *parent = nullptr);

    QString error() const { return m_error; }

    // The typed address, as typed (the session trims it). True when signed in: the sheet closes.
    Q_INVOKABLE bool attempt(const QString &email);
    // "apple" or "google": signs in with that provider's placeholder address.
    Q_INVOKABLE void continueWith(const QString &provider);

Q_SIGNALS:
    void errorChanged();

private:
    QPointer<AuthSession> m_session;
    QString m_error;
};
