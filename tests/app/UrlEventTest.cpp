// parlune:// links handed to the running application: only the sign-in callback, written with
// the scheme exactly as registered, goes on to the account session.
#include "app/AppDelegate.h"

#include "support/EventLoop.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeHotkeyGrabber.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kReachedSession = QStringLiteral("Brenvoll AuthSession: ignored a sign-in callback nobody asked for");

struct UrlCase {
    const char *url;
    bool reachesSession;
};

class UrlEvents : public testing::TestWithParam<UrlCase>
{
};

TEST_P(UrlEvents, OnlyTheSignInCallbackReachesTheSession)
{
    FakeUserNotificationCenter notifications;
    FakeAccessibilityTrust accessibility;
    FakeKeyEventSource keys;
    FakeHotkeyGrabber hotkeys;
    QTemporaryDir resources;
    AppDelegate::Services services;
    services.notifications = &notifications;
    services.accessibility = &accessibility;
    services.keys = &keys;
    services.hotkeys = &hotkeys;
    services.resourcesDir = resources.path();
    AppDelegate delegate(services);

    LogCapture log;
    delegate.handleGetURLEvent(QString::fromUtf8(GetParam().url));
    // A later, always-valid callback marks the point by which the first one would have arrived.
    delegate.handleGetURLEvent(QStringLiteral("parlune://auth#marker"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !log.startingWith(kReachedSession).isEmpty(); }));
    EventLoop::runFor(50);
    // Nobody started a browser sign-in here, so the session refuses whatever reaches it.
    EXPECT_EQ(log.startingWith(kReachedSession).size(), GetParam().reachesSession ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Links, UrlEvents,
                         testing::Values(UrlCase{"parlune://auth#access_token=a&refresh_token=b", true},
                                         UrlCase{"parlune://login/auth/callback#access_token=a", true},
                                         UrlCase{"parlune:auth/callback", true},
                                         UrlCase{"PARLUNE://auth#access_token=a&refresh_token=b", false},
                                         UrlCase{"Parlune://auth", false},
                                         UrlCase{"parlune://settings", false},
                                         UrlCase{"parlune://AUTH#access_token=a", false},
                                         UrlCase{"parlune://AUTH/auth/callback", true},
                                         UrlCase{"https://auth/callback", false},
                                         UrlCase{"not a url at all", false},
                                         UrlCase{"auth/callback", false},
                                         UrlCase{"", false}));

} // namespace
