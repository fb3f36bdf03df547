// Signed in with an access token that has run out: the first proxy call renews it and then goes
// through with the new bearer, on a desktop with a keyring and on one without (where the Secret
// Service only starts on demand and never answers).
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
                                         // The keyring's first-use dialog, needed to store the renewed token,
                                         // waits for Parlune's own window: the answer lands in the program
                                         // and the token stays in the private file.
                                         Desktop{"NoKeyring", AppJourney::Secrets::NoKeyring}),
                         [](const testing::TestParamInfo<Desktop> &info) { return std::string(info.param.name); });

// Signed in with a run-out token on a desktop whose keyring has no default keyring yet: the first
// question in the pill renews the token, and storing it needs the keyring's first-use dialog, which
// takes the keys of whatever is in front. It never comes by itself: not while the pill is open,
// nor once the pill is closed and the user types into their program again, nor when the dashboard
// opens. The token stays in the private file until the user asks for the dialog in Settings.
TEST(TokenRenewalPillJourney, TheKeyringsFirstUseDialogComesOnlyWhenTheUserAsksInSettings)
{
    AppJourney::Options options;
    options.secrets = AppJourney::Secrets::NoKeyring;
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboarding();
    journey.signIn(QStringLiteral("user@example.com"), FakeProxy::makeJwt(-60, "old"), journey.proxy.refreshToken);
    journey.proxy.replyPieces = {QStringLiteral("Paris.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    const auto keyringDialogs = [&] { return journey.windowsOfClass(QStringLiteral("^gcr-prompter$")).size(); };

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("What is the capital of France?")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/account/refresh"), 30000)) << journey.log().toStdString();
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("What is the capital of France?"); }, 30000)) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("needs the keyring's own dialog", 30000)) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Paris."), 30000)) << journey.screenText().toStdString();

    ASSERT_TRUE(journey.type(QStringLiteral("And of Italy")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("And of Italy"); }, 30000)) << journey.log().toStdString();
    EXPECT_EQ(keyringDialogs(), 0);
    EXPECT_EQ(journey.targetText(), QString());

    // Back to the user's program, which gets every key typed into it.
    ASSERT_TRUE(journey.key(QStringLiteral("Escape")));
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Pill$")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.targetIsActive(); }, 20000));
    const QString words = QStringLiteral("meeting moved to Thursday at noon");
    ASSERT_TRUE(journey.type(words));
    EXPECT_TRUE(journey.waitForTargetText([&](const QString &text) { return text == words; }, 20000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    EXPECT_EQ(keyringDialogs(), 0);
    EXPECT_TRUE(journey.targetIsActive());
    // Meanwhile the renewed token is in the private file.
    const QString tokenFile = journey.configDir() + QStringLiteral("/auth-tokens.json");
    EXPECT_EQ(journey.storedToken(QStringLiteral("Parlune.auth.accessToken.v1")), journey.proxy.accessToken);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(tokenFile).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The dashboard's key opens it with the keys; its Settings offer the dialog, which comes once
    // the user asks for it there.
    ASSERT_TRUE(journey.key(QStringLiteral("108")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.clickText(QStringLiteral("SETTINGS"), 60000)) << journey.screenText().toStdString();
    std::optional<QPoint> offer;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            // Clicked once the page has come to rest from the wheel: found twice at one place.
            const std::optional<QPoint> seen = journey.findOnScreen(QStringLiteral("Open the keyring"));
            if (seen && seen == offer)
                return true;
            if (!seen)
                journey.click({760, 420}, 5);
            offer = seen;
            return false;
        },
        120000))
        << journey.screenText().toStdString();
    EXPECT_EQ(keyringDialogs(), 0) << "the keyring's dialog came by itself";
    const QList<quint64> dashboards = journey.windows(QStringLiteral("^Parlune Dashboard$"));
    ASSERT_FALSE(dashboards.isEmpty());
    const QRect dashboard = journey.absoluteGeometry(dashboards.first());
    ASSERT_TRUE(journey.click(*offer));
    ASSERT_TRUE(EventLoop::runUntil([&] { return keyringDialogs() > 0; }, 30000)) << journey.log().toStdString();
    // The dashboard makes way first: the window manager places the dialog as on a free screen, not
    // below the dashboard, squeezed against the screen's bottom edge.
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Dashboard$")));
    const quint64 dialogWindow = journey.windowsOfClass(QStringLiteral("^gcr-prompter$")).first();
    QRect dialog;
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            dialog = journey.absoluteGeometry(dialogWindow);
            return dialog.isValid() && dialog.top() < dashboard.bottom() && dialog.bottom() < options.screen.height() - 40;
        },
        10000))
        << "the dialog at " << dialog.x() << "," << dialog.y() << " " << dialog.width() << "x" << dialog.height() << ", the dashboard was at "
        << dashboard.x() << "," << dashboard.y() << " " << dashboard.width() << "x" << dashboard.height();
    EXPECT_EQ(journey.targetText(), words);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

} // namespace
