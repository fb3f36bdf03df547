// The account from the dashboard: signed out from its chip and signed in again with an e-mailed
// code, more than once in one run of the app, as a user who changes accounts does.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

const QString dashboardTitle = QStringLiteral("^Parlune Dashboard$");
const char *emailKey = "Parlune.auth.email.v1";

TEST(AccountJourney, SignsOutAndInAgainWithEachNewCode)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_EQ(journey.launchAgain({QStringLiteral("--show")}), 0);
    ASSERT_TRUE(journey.waitForWindow(dashboardTitle)) << journey.log().toStdString();

    for (const QString &email : {QStringLiteral("first@example.com"), QStringLiteral("second@example.com")}) {
        SCOPED_TRACE(email.toStdString());
        // The home tab's account chip opens its menu, in the same window: the keys that follow reach
        // it in order, down to its one enabled item, "Sign out".
        ASSERT_TRUE(journey.clickAccountChip()) << journey.screenText().toStdString();
        ASSERT_TRUE(journey.key(QStringLiteral("Down")));
        ASSERT_TRUE(journey.key(QStringLiteral("Return")));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !journey.defaults().contains(emailKey); }, 20000))
            << journey.screenText().toStdString();

        const auto starts = journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).size();
        const auto checks = journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/verify")).size();
        // The page turns to the sign-in a moment after the sign-out: until then the wheel that
        // looks for its field would turn outside the dashboard, which closes as the pointer leaves.
        ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Continue with Google"), 20000)) << journey.screenText().toStdString();
        ASSERT_TRUE(journey.clickSignInEmailField()) << journey.screenText().toStdString();
        // The field may still hold the address of the sign-in before.
        ASSERT_TRUE(journey.key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(journey.type(email));
        ASSERT_TRUE(journey.key(QStringLiteral("Return")));
        ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/account/signin/start"), 20000, int(starts) + 1))
            << journey.log().toStdString();
        ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Verify"))) << journey.screenText().toStdString();
        ASSERT_TRUE(journey.type(journey.proxy.validCode));
        ASSERT_TRUE(journey.key(QStringLiteral("Return")));
        ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/account/signin/verify"), 20000, int(checks) + 1))
            << journey.log().toStdString();
        EXPECT_EQ(journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/verify")).constLast().json().value("token", ""),
                  journey.proxy.validCode.toStdString());
        ASSERT_TRUE(EventLoop::runUntil([&] { return journey.defaults().value(emailKey, "") == email.toStdString(); }, 20000))
            << journey.screenText().toStdString();
        // The home tab shows the account again, with its chip for the next sign-out. (The screen
        // reader reads the domain's small letters as it likes, "dexample.com" among them.)
        ASSERT_TRUE(journey.waitForScreenText(email.section(u'@', 0, 0) + u'@')) << journey.screenText().toStdString();
    }
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

} // namespace
