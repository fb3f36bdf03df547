#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class QNetworkAccessManager;
class QNetworkRequest;
class SecretStore;
class UrlOpener;
class UserDefaults;

// Who is signed in, and the client of the proxy's account endpoints: e-mail code sign-in,
// browser sign-in with the parlune://auth callback, local sign-in, sign-out and token renewal.
// Signed in means an e-mail is set. Changes of that are posted as "Parlune.auth.didChange".
//
// The e-mail lives in the user defaults; the access and refresh tokens live in the Secret Service
// (a private 0600 file when no Secret Service answers), never in the plain defaults.
class AuthSession : public QObject
{
    Q_OBJECT
    // The signed-in account's address; empty when signed out.
    Q_PROPERTY(QString email READ emailText NOTIFY emailChanged)
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY emailChanged)
    // The last failure of a sign-in operation, plain text (it may quote the server): show it
    // as plain text, never as markup.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(bool isSendingOTP READ isSendingOTP NOTIFY isSendingOTPChanged)
    Q_PROPERTY(bool isVerifyingOTP READ isVerifyingOTP NOTIFY isVerifyingOTPChanged)
    // The normalised address a code was sent to; while set the form shows its code stage.
    Q_PROPERTY(QString pendingEmail READ pendingEmailText WRITE setPendingEmailText NOTIFY pendingEmailChanged)
    // The account a browser callback without this sign-in's state would sign into; empty when
    // none waits. Nothing is switched until the user confirms it.
    Q_PROPERTY(QString accountToConfirm READ accountToConfirmText NOTIFY accountToConfirmChanged)
    // Signed in, but the last look for the access token found none (a keyring that does not
    // answer): requests to the proxy go out without it.
    Q_PROPERTY(bool callsUnsigned READ callsUnsigned NOTIFY callsUnsignedChanged)
    // The sentence that says so, empty otherwise.
    Q_PROPERTY(QString unsignedNotice READ unsignedNotice NOTIFY callsUnsignedChanged)

public:
    static inline const QString didChange = QStringLiteral("Parlune.auth.didChange");
    static inline const QString emailKey = QStringLiteral("Parlune.auth.email.v1");
    static inline const QString accessTokenKey = QStringLiteral("Parlune.auth.accessToken.v1");
    static inline const QString refreshTokenKey = QStringLiteral("Parlune.auth.refreshToken.v1");
    // Set by a sign-out whose keyring did not drop the tokens; while set, the keyring's tokens
    // belong to the signed-out account and are never read.
    static inline const QString signOutPendingKey = QStringLiteral("Parlune.auth.signOutPending.v1");

    struct Services {
        UserDefaults *defaults = nullptr; // null: UserDefaults::standard()
        SecretStore *secrets = nullptr; // null: SecretStore::shared()
        UrlOpener *urlOpener = nullptr; // null: UrlOpener::shared()
        QString tokenFilePath; // empty: <config>/Parlune/auth-tokens.json
        const Clock *clock = nullptr; // null: Clock::system()
        // How long a request may go without progress before it fails.
        std::chrono::milliseconds requestTimeout{60000};
    };

    // How long a browser sign-in waits for its callback.
    static constexpr qint64 browserSignInLifetimeMs = 10 * 60 * 1000;

    static AuthSession &shared();
    explicit AuthSession(Services services, QObject *parent = nullptr);
    ~AuthSession() override;

    // Runs before the browser opens (the launch closes the notch panel so the browser comes forward).
    std::function<void()> beforeOpeningBrowser;

    std::optional<QString> email() const { return m_email; }
    std::optional<QString> lastError() const { return m_lastError; }
    std::optional<QString> pendingEmail() const { return m_pendingEmail; }
    bool isSendingOTP() const { return m_isSendingOTP; }
    bool isVerifyingOTP() const { return m_isVerifyingOTP; }
    bool isSignedIn() const { return m_email.has_value(); }
    QString emailText() const { return m_email.value_or(QString()); }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    QString pendingEmailText() const { return m_pendingEmail.value_or(QString()); }
    QString accountToConfirmText() const { return m_unconfirmed ? m_unconfirmed->email : QString(); }
    bool callsUnsigned() const { return m_callsUnsigned; }
    QString unsignedNotice() const
    {
        return m_callsUnsigned ? QStringLiteral("Your keyring isn't answering, so Parlune can't read your sign-in. "
                                                "Requests go out without it until the keyring answers.")
                               : QString();
    }
    void setPendingEmail(std::optional<QString> value);
    void setPendingEmailText(const QString &value) { setPendingEmail(value.isEmpty() ? std::nullopt : std::optional(value)); }
    void setLastError(std::optional<QString> value);
    // Whether a browser sign-in started in this run is waiting for its callback and has not
    // expired.
    bool isBrowserSignInPending() const;
    // Stops waiting for the browser: the form that started it was dismissed. A later callback is
    // then ignored.
    Q_INVOKABLE void cancelBrowserSignIn();

    QCoro::Task<void> startSignIn(QString email);
    QCoro::Task<void> verifyOTP(QString code);
    QCoro::Task<void> startOAuth(QString provider);
    // The parlune://auth callback; ignored unless a browser sign-in of this run is pending. It ends
    // when its callback arrives, after browserSignInLifetimeMs, on a code sign-in and on sign-out.
    // The callback must carry the state sent to the proxy's start call; one without it (a proxy
    // that does not carry it yet) only names its account in accountToConfirm.
    Q_INVOKABLE void handleOAuthCallback(const QUrl &url);
    // The user's answer about accountToConfirm: sign into it, or drop its tokens.
    Q_INVOKABLE void confirmAccount();
    Q_INVOKABLE void declineAccount();
    Q_INVOKABLE bool signIn(const QString &email);
    Q_INVOKABLE void signOut();
    // The stored access token, renewed first when it expires within 120 s; nothing when none is stored.
    QCoro::Task<std::optional<QString>> validAccessToken();
    static bool isExpiringSoon(const QString &token);

    // The stored tokens (for the relays and tests).
    std::optional<QString> storedAccessToken() { return readToken(accessTokenKey); }
    std::optional<QString> storedRefreshToken() { return readToken(refreshTokenKey); }

Q_SIGNALS:
    void emailChanged();
    void lastErrorChanged();
    void isSendingOTPChanged();
    void isVerifyingOTPChanged();
    void pendingEmailChanged();
    // The e-mail fetch after a browser callback has ended, either way.
    void browserSignInFinished();
    void accountToConfirmChanged();
    void callsUnsignedChanged();

private:
    struct UnconfirmedAccount {
        QString email;
        QString accessToken;
        QString refreshToken;
    };
    struct HttpResult {
        bool transportFailed = false;
        QString errorString; // the network layer's description when it failed
        int status = -1; // -1: not an HTTP response
        QByteArray body;
    };
    QCoro::Task<HttpResult> send(QNetworkRequest request, QByteArray verb, QByteArray body);
    // The signed-in account as the proxy knows it (v1/account/me).
    QCoro::Task<HttpResult> fetchAccount(QString accessToken);
    QCoro::Task<void> fetchUserEmail(QString accessToken);
    // The e-mail of an unconfirmed callback's account, its tokens held until the user answers.
    QCoro::Task<void> fetchAccountToConfirm(QString accessToken, QString refreshToken);
    void setUnconfirmed(std::optional<UnconfirmedAccount> value);
    void presentOAuth(const QUrl &url);
    void setEmail(std::optional<QString> value);
    void setSendingOTP(bool value);
    void setVerifyingOTP(bool value);
    const Clock &clock() const;

    UserDefaults &defaults() const;
    SecretStore &secrets() const;
    struct FileToken {
        QString value;
        double writtenAt = 0; // ms since the epoch
    };
    std::optional<FileToken> fileToken(const QString &key) const;
    void eraseFileToken(const QString &key);
    void noteTokenRead(bool found);
    std::optional<QString> readToken(const QString &key);
    void writeToken(const QString &key, const QString &value);
    void removeToken(const QString &key);
    // Retries the keyring removal of a sign-out that the keyring missed; true once nothing of
    // the signed-out account is left in it.
    bool finishPendingSignOut();

    Services m_services;
    QNetworkAccessManager *m_network;
    std::optional<QString> m_email;
    std::optional<QString> m_lastError;
    bool m_isSendingOTP = false;
    bool m_isVerifyingOTP = false;
    std::optional<QString> m_pendingEmail;
    bool m_oauthPending = false;
    qint64 m_oauthStartedMs = 0; // monotonic
    QString m_oauthState;
    // The proxy showed that it carries the state through (it echoed it at the start): a callback
    // without it is then refused as well.
    bool m_oauthStateEchoed = false;
    // A callback without the state has been taken for this sign-in: no other one may replace it.
    bool m_oauthAnswered = false;
    std::optional<UnconfirmedAccount> m_unconfirmed;
    bool m_warnedAboutFile = false;
    bool m_callsUnsigned = false;
};
