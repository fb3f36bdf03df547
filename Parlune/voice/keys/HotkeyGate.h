#pragma once

#include "platform/Clock.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class UserNotificationCenter;

// Whether a global key gesture may run: always before onboarding is complete, afterwards only
// for a signed-in user. A refusal tells the user to sign in, at most once in any window of 4 s.
class HotkeyGate
{
public:
    static constexpr qint64 toastIntervalMs = 4000;

    explicit HotkeyGate(UserNotificationCenter *notifications, const Clock &clock = Clock::system());

    // Whether someone is signed in; nobody until the account session is connected here.
    std::function<bool()> isSignedIn;
    // Whether onboarding is complete; not until the onboarding state is connected here.
    std::function<bool()> hasCompletedOnboarding;

    // `action` is the name the notification shows: "Open chat", "Dictation" or "AI Command".
    bool allow(const QString &action);

private:
    void showSignInRequiredToast(const QString &action);

    QPointer<UserNotificationCenter> m_notifications;
    const Clock &m_clock;
    std::optional<qint64> m_lastToastAtMs; // none: the distant past
};
