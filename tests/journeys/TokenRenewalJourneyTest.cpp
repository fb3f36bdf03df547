// Signed in with an access token that has run out: the first proxy call renews it and then goes
// through with the new bearer, on a desktop with a keyring and on one without (where the Secret
// Service only starts on demand and never answers).
#include "journeys/AppJourney.h"

#include <gtest/gtest.h>

namespace {

struct Desktop {
    const char *name;
    AppJourney::Secrets secrets;
};

void PrintTo(const Desktop &desktop, std::ostream *out)
{
    *out << desktop.name;
}

class TokenRenewalJourney : public testing::TestWithParam<Desktop>
{
};

TEST_P(TokenRenewalJourney, AnAICommandRenewsTheTokenAndIsAnswered)
{
    AppJourney::Options options;
    options.secrets = GetParam().secrets;
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboarding();
    journey.signIn(QStringLiteral("user@example.com"), FakeProxy::makeJwt(-60, "old"), journey.proxy.refreshToken);
    journey.proxy.replyPieces = {QStringLiteral("Renewed "), QStringLiteral("answer")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    // A tap of left Control alone is the AI command.
    ASSERT_TRUE(journey.key(QStringLiteral("Control_L")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/account/refresh"), 30000)) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 30000)) << journey.log().toStdString();
    const QString renewed = journey.proxy.accessToken;
    EXPECT_EQ(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).first().header("authorization"), "Bearer " + renewed.toUtf8());
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text.contains(QLatin1String("Renewed answer")); }, 30000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();

    // The renewed token is kept, where this desktop keeps secrets, for the next launch.
    EXPECT_EQ(journey.storedToken(QStringLiteral("Parlune.auth.accessToken.v1")), renewed);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, TokenRenewalJourney,
                         testing::Values(Desktop{"Keyring", AppJourney::Secrets::Keyring},
                                         // The keyring's first-use dialog, raised as the renewed token is
                                         // stored, waits until the answer is typed: it lands in the program.
                                         Desktop{"NoKeyring", AppJourney::Secrets::NoKeyring}),
                         [](const testing::TestParamInfo<Desktop> &info) { return std::string(info.param.name); });

} // namespace
