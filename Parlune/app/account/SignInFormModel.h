#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class AuthSession;

// The state behind the sign-in form (SignInForm.qml): the address and code being typed, the stage
// and texts that follow the session, and the form's actions. The typed texts are never stored;
// they are handed to the session, which normalises and checks them.
class SignInFormModel : public QObject
{
    Q_OBJECT
    // The address typed in the e-mail stage; kept when the form goes to the code stage and back.
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    // The code typed in the code stage, as typed.
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    // A code was sent: the form shows the code field instead of the providers and the address.
    Q_PROPERTY(bool codeStage READ isCodeStage NOTIFY stageChanged)
    // A browser sign-in came back without its check: the form asks whether to use that account.
    Q_PROPERTY(bool confirmStage READ isConfirmStage NOTIFY stageChanged)
    Q_PROPERTY(QString title READ title NOTIFY stageChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stageChanged)
    // The session's last error, plain text (it may quote the server): never shown as markup.
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // A code request runs: the address field and "Send code" are disabled.
    Q_PROPERTY(bool isSendingOTP READ isSendingOTP NOTIFY busyChanged)
    // A code check runs: the code field and "Verify" are disabled.
    Q_PROPERTY(bool isVerifyingOTP READ isVerifyingOTP NOTIFY busyChanged)

public:
    explicit SignInFormModel(AuthSession *session, QObject *parent = nullptr);
    // Over the process-wide session.
    explicit SignInFormModel(QObject *parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool isCodeStage() const;
    bool isConfirmStage() const;
    QString title() const;
    QString subtitle() const;
    bool hasError() const;
    QString error() const;
    bool isSendingOTP() const;
    bool isVerifyingOTP() const;

    Q_INVOKABLE void continueWithApple();
    Q_INVOKABLE void continueWithGoogle();
    // "Send code", or Return in the address field: asks for a code for the typed address.
    Q_INVOKABLE void sendCode();
    // "Verify", or Return in the code field: checks the typed code.
    Q_INVOKABLE void verify();
    // Back to the e-mail stage: forgets the pending address, the error and the typed code; the
    // typed address stays.
    Q_INVOKABLE void useDifferentEmail();
    // The confirm stage's answers: sign into the named account, or not.
    Q_INVOKABLE void useAccount();
    Q_INVOKABLE void declineAccount();
    // The embedding view closed the form: a browser sign-in started from it stops waiting, so a
    // callback arriving later is ignored.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void stageChanged();
    void errorChanged();
    void busyChanged();

private:
    QPointer<AuthSession> m_session;
    QString m_email;
    QString m_code;
};
