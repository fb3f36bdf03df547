// A desktop whose keyring has no default keyring yet, as many minimal desktops run (openbox, i3,
// sway): another program stores its first secret, and gcr's "Choose password for new keyring"
// dialog comes up in front of the user's program, with the keys. Words dictated now are typed
// nowhere (they would become the new keyring's password): they wait on the clipboard, the user
// hears why, and nothing of them is kept in the dictation log or the clipboard history; after the
// time the notice gives they leave the clipboard, and what the user had copied comes back. The user
// then answers the dialog as they meant to.
#include "journeys/AppJourney.h"
#include "journeys/WaylandHolds.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class SecretPromptJourney : public testing::TestWithParam<AppJourney::Desktop>
{
};

TEST_P(SecretPromptJourney, WordsSaidWhileTheKeyringAsksForAPasswordAreNotTypedIntoIt)
{
    const bool sway = GetParam() == AppJourney::Desktop::Sway;
    AppJourney::Options options = AppJourney::on(GetParam());
    options.secrets = AppJourney::Secrets::NoKeyring;
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    if (!QFile::exists(QStringLiteral("/usr/libexec/gcr-prompter")))
        GTEST_SKIP() << "needs gcr's prompter (/usr/libexec/gcr-prompter)";
    journey.completeOnboardingSignedIn();
    FakeNotificationServer server({QStringLiteral("body")}, journey.busAddress());
    ASSERT_TRUE(server.isRegistered());
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    const QString copied = QStringLiteral("my own copied note");
    ASSERT_TRUE(journey.setClipboard(copied));

    ASSERT_TRUE(journey.storeAnotherProgramsSecret());
    const auto dialogInFront = [&] { return journey.focusedWindowClass() == QLatin1String("gcr-prompter"); };
    ASSERT_TRUE(EventLoop::runUntil(dialogInFront, 60000)) << "the keyring's dialog did not come to the front";

    const QString speech = QStringLiteral("I would like to order a pizza");
    if (sway) {
        // The compositor's binding hears the default key whatever has the keys.
        holdAndSpeak(journey, QStringLiteral("Menu"), speech);
    } else {
        // Push-to-talk (Control, then Alt): on X11 the dialog holds the keyboard, so the default
        // key would be the dialog's.
        ASSERT_TRUE(journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Control_L")}));
        ASSERT_TRUE(journey.waitForLog("FnTapDetector: HOLD start")) << journey.log().toStdString();
        EventLoop::runFor(300);
        ASSERT_TRUE(journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        ASSERT_TRUE(journey.waitForLog("Brenvoll VoiceSession: capture.start succeeded")) << journey.log().toStdString();
        EXPECT_TRUE(journey.speak(speech));
        EventLoop::runFor(400);
        ASSERT_TRUE(journey.xdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_L")}));
    }

    const auto notice = [&]() -> std::optional<FakeNotificationServer::Shown> {
        for (const auto &shown : server.shown) {
            if (shown.summary.contains(QLatin1String("password prompt")))
                return shown;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(EventLoop::runUntil([&] { return notice().has_value(); }, 90000)) << journey.log().toStdString();
    EXPECT_TRUE(notice()->body.contains(QLatin1String("on the clipboard for 30 seconds"))) << notice()->body.toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(journey.clipboard(), keyWords), 2) << journey.clipboard().toStdString();
    EXPECT_EQ(journey.targetText(), QString());
    // Kept nowhere: the dictation log and the clipboard history hold nothing of the words.
    for (const char *store : {"Parlune/dictation-log.json", "Parlune/clipboard-history.json"}) {
        const auto json = journey.storedJson(QString::fromLatin1(store));
        const QString text = json ? QString::fromStdString(json->dump()) : QString();
        EXPECT_EQ(SpeechClip::wordsHeard(text, keyWords), 0) << store << ": " << text.toStdString();
    }
    // The 30 seconds the notice gave, and what was copied before is back.
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.clipboard() == copied; }, 30000 + 30000))
        << "the clipboard holds: " << journey.clipboard().toStdString();

    // Nothing went into the dialog's fields: the same new password typed into both is taken. On
    // headless sway the test's own keyboard does not reach the dialog, so only X11 checks it.
    ASSERT_TRUE(dialogInFront());
    if (!sway) {
        const QString password = QStringLiteral("journey-pass");
        ASSERT_TRUE(journey.type(password));
        ASSERT_TRUE(journey.key(QStringLiteral("Tab")));
        ASSERT_TRUE(journey.type(password));
        ASSERT_TRUE(journey.key(QStringLiteral("Return")));
        EXPECT_TRUE(EventLoop::runUntil([&] { return journey.anotherProgramStoredItsSecret(); }, 30000))
            << "the keyring did not take the password typed into its dialog";
    }
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, SecretPromptJourney, testing::Values(AppJourney::Desktop::X11, AppJourney::Desktop::Sway),
                         AppJourney::desktopName);

} // namespace
