/*
 * Decides whether a key gesture may run and, on a refusal, posts a silent notification. allow()
 * asks both predicates anew on each call, so a sign-in takes effect with the next gesture.
 */
#include "voice/keys/HotkeyGate.h"

#include "platform/UserNotificationCenter.h"

#include <QUuid>

namespace {
// Fire and forget: a notification that cannot be shown changes nothing about the refusal.
QCoro::Task<void> deliver(QPointer<UserNotificationCenter> center, UserNotificationCenter::Request request)
{
    if (!center)
        co_return;
    try {
        co_await center->add(std::move(request));
    } catch (...) {
    }
}
} // namespace

HotkeyGate::HotkeyGate(UserNotificationCenter *notifications, const Clock &clock)
    : isSignedIn([] { return false; })
    , hasCompletedOnboarding([] { return false; })
    , m_notifications(notifications)
    , m_clock(clock)
{
}

bool HotkeyGate::allow(const QString &action)
{
    // An unset predicate counts as false: without this one the gate stays open, without isSignedIn
    // it stays shut once onboarding is complete.
    if (!(hasCompletedOnboarding && hasCompletedOnboarding()))
        return true;
    if (isSignedIn && isSignedIn())
        return true;
    showSignInRequiredToast(action);
    return false;
}

void HotkeyGate::showSignInRequiredToast(const QString &action)
{
    const qint64 now = m_clock.monotonicMs();
    // After a toast at 10000, refusals up to and including 14000 stay silent and one at 14001
    // shows again. Silent ones do not move the mark, so steady pressing cannot put off the next
    // toast.
    if (m_lastToastAtMs && now - *m_lastToastAtMs <= toastIntervalMs)
        return;
    m_lastToastAtMs = now;
    UserNotificationCenter::Request request;
    request.identifier = QStringLiteral("parlune.signin.required.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.title = QStringLiteral("Sign in to use Parlune");
    request.body = action + QStringLiteral(" is locked. Open the dashboard and sign in to enable shortcuts.");
    request.playsSound = false;
    deliver(m_notifications, std::move(request));
}
