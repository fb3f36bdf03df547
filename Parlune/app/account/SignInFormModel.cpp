#include "app/account/SignInFormModel.h"

#include "app/account/AuthSession.h"
#include "platform/DesktopTerms.h"

#include <QCoro/QCoroTask>

namespace {
// Runs a session call on its own; the form does not wait for it. The session reports its
// failures through lastError, so anything escaping here is only kept from leaving the event loop.
QCoro::Task<void> detach(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}
} // namespace

SignInFormModel::SignInFormModel(QObject *parent)
    : SignInFormModel(&AuthSession::shared(), parent)
{
}

SignInFormModel::SignInFormModel(AuthSession *session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    // A code belongs to the one request it answers: a new code stage, or the end of one (signed
    // in, or another address), starts with an empty field.
    connect(session, &AuthSession::pendingEmailChanged, this, [this] {
        setCode(QString());
        Q_EMIT stageChanged();
    });
    connect(session, &AuthSession::accountToConfirmChanged, this, &SignInFormModel::stageChanged);
    connect(session, &AuthSession::lastErrorChanged, this, &SignInFormModel::errorChanged);
    connect(session, &AuthSession::isSendingOTPChanged, this, &SignInFormModel::busyChanged);
    connect(session, &AuthSession::isVerifyingOTPChanged, this, &SignInFormModel::busyChanged);
}

void SignInFormModel::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void SignInFormModel::setCode(const QString &code)
{
    if (m_code == code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

bool SignInFormModel::isCodeStage() const
{
    return m_session && m_session->pendingEmail().has_value();
}

bool SignInFormModel::isConfirmStage() const
{
    return m_session && !m_session->accountToConfirmText().isEmpty();
}

QString SignInFormModel::title() const
{
    if (isConfirmStage())
        return QStringLiteral("Sign in as ") + m_session->accountToConfirmText() + QStringLiteral("?");
    return isCodeStage() ? QStringLiteral("Check your email.") : QStringLiteral("Sign in to unlock Parlune.");
}

QString SignInFormModel::subtitle() const
{
    if (isConfirmStage()) {
        QString text = QStringLiteral("The browser came back with this account but without the check of the sign-in started "
                                      "here. Continue only if it is yours.");
        if (m_session->isSignedIn())
            text += QStringLiteral(" It replaces ") + m_session->emailText() + QStringLiteral(".");
        return text;
    }
    if (isCodeStage())
        return QStringLiteral("We sent a 6-digit code to ") + m_session->pendingEmailText() + QStringLiteral(". Enter it below.");
    return DesktopTerms::say(QStringLiteral("We'll email you a 6-digit code. Hotkeys, History, and stats unlock right after."));
}

bool SignInFormModel::hasError() const
{
    return m_session && m_session->lastError().has_value();
}

QString SignInFormModel::error() const
{
    return m_session ? m_session->lastErrorText() : QString();
}

bool SignInFormModel::isSendingOTP() const
{
    return m_session && m_session->isSendingOTP();
}

bool SignInFormModel::isVerifyingOTP() const
{
    return m_session && m_session->isVerifyingOTP();
}

void SignInFormModel::continueWithApple()
{
    if (m_session)
        detach(m_session->startOAuth(QStringLiteral("apple")));
}

void SignInFormModel::continueWithGoogle()
{
    if (m_session)
        detach(m_session->startOAuth(QStringLiteral("google")));
}

void SignInFormModel::sendCode()
{
    // The controls are disabled meanwhile; a Return that slips through must not send twice. The
    // address row is hidden while a code is pending: nothing there may ask for another one.
    if (m_session && !m_session->isSendingOTP() && !isCodeStage() && !isConfirmStage())
        detach(m_session->startSignIn(m_email));
}

void SignInFormModel::verify()
{
    if (m_session && !m_session->isVerifyingOTP())
        detach(m_session->verifyOTP(m_code));
}

void SignInFormModel::useDifferentEmail()
{
    if (m_session) {
        m_session->setPendingEmail(std::nullopt);
        m_session->setLastError(std::nullopt);
    }
    setCode(QString());
}

void SignInFormModel::useAccount()
{
    if (m_session)
        m_session->confirmAccount();
}

void SignInFormModel::declineAccount()
{
    if (m_session)
        m_session->declineAccount();
}

void SignInFormModel::dismiss()
{
    if (m_session)
        m_session->cancelBrowserSignIn();
}
