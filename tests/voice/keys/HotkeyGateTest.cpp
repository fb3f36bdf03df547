// The sign-in gate of the global key gestures and its rate-limited notification.
#include "onboarding/OnboardingWindowController.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "support/FakeUserNotificationCenter.h"
#include "voice/keys/HotkeyGate.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Runs the gate against a fake notification center and a hand-moved clock, so a refusal shows up
// as an entry in center.posted and time passes only when a test advances it. Whether onboarding is
// done comes from the real OnboardingWindowController, which answers from flags in the shared user
// defaults. A test therefore sets a flag first, then calls allow() and looks at both its result
// and what was posted.
class HotkeyGateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Either flag alone counts as completed onboarding, so both must go, or a value left by an
        // earlier test would lock the gate in EverythingPassesBeforeOnboarding.
        defaults.remove(OnboardingWindowController::completedKey);
        defaults.remove(OnboardingWindowController::legacyCompletedKey);
        gate.hasCompletedOnboarding = &OnboardingWindowController::hasCompletedOnboarding;
    }
    UserDefaults &defaults = UserDefaults::standard();
    ManualClock clock;
    FakeUserNotificationCenter center;
    HotkeyGate gate{&center, clock};
};

TEST_F(HotkeyGateTest, EverythingPassesBeforeOnboarding)
{
    EXPECT_TRUE(gate.allow(QStringLiteral("Open chat")));
    EXPECT_TRUE(center.posted.isEmpty());
}

TEST_F(HotkeyGateTest, AfterOnboardingOnlyASignedInUserPasses)
{
    defaults.setValue(OnboardingWindowController::legacyCompletedKey, true); // the older flag counts
    bool signedIn = true;
    // Captured by reference: flipping the local below changes the gate's next answer without
    // setting the callback again.
    gate.isSignedIn = [&] { return signedIn; };
    EXPECT_TRUE(gate.allow(QStringLiteral("Dictation")));
    EXPECT_TRUE(center.posted.isEmpty());

    signedIn = false;
    EXPECT_FALSE(gate.allow(QStringLiteral("Open chat")));
    ASSERT_EQ(center.posted.size(), 1);
    const auto &request = center.posted.first();
    EXPECT_EQ(request.title, QStringLiteral("Sign in to use Parlune"));
    EXPECT_EQ(request.body, QStringLiteral("Open chat is locked. Open the dashboard and sign in to enable shortcuts."));
    EXPECT_FALSE(request.playsSound);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^parlune\\.signin\\.required\\.[0-9A-F-]{36}$")).match(request.identifier).hasMatch())
        << request.identifier.toStdString();
}

TEST_F(HotkeyGateTest, NotifiesOnlyWhenMoreThanFourSecondsPassed)
{
    defaults.setValue(OnboardingWindowController::completedKey, true);
    // Offsets from the previous refusal, and whether that refusal notifies.
    const QList<std::pair<qint64, bool>> refusals = {
        {0, true}, {1000, false}, {1000, false}, {2500, true}, // 4.5 s after the notified one
        {4000, false},                                          // exactly 4 s: none
        {1, true},
    };
    // Notified refusals fall at 0, 4500 and 8501 ms. The silent ones at 1000 and 2000 do not
    // restart the window, or 4500 would still be inside it; 8500 is exactly 4000 after the last
    // notice and stays silent.
    for (const auto &[offset, notifies] : refusals) {
        clock.advanceMs(offset);
        const qsizetype before = center.posted.size();
        EXPECT_FALSE(gate.allow(QStringLiteral("Dictation")));
        EXPECT_EQ(center.posted.size() - before, notifies ? 1 : 0) << "after " << offset << " ms";
    }
    EXPECT_NE(center.posted[0].identifier, center.posted[1].identifier);
}

TEST_F(HotkeyGateTest, AFailedDeliveryStillRefusesAndStartsTheWindow)
{
    defaults.setValue(OnboardingWindowController::completedKey, true);
    center.addError = QStringLiteral("notifications are off");
    EXPECT_FALSE(gate.allow(QStringLiteral("AI Command")));
    clock.advanceMs(2000);
    EXPECT_FALSE(gate.allow(QStringLiteral("AI Command")));
    // The fake lists the failed request too, so one entry means that the second refusal, 2 s
    // later, did not try again.
    EXPECT_EQ(center.posted.size(), 1);
}

} // namespace
