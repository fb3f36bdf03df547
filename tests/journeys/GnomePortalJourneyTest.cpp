// A Wayland user's day on GNOME 48 or later, whose keys reach Parlune only through the desktop's
// portal: its shortcut service hands over the key gestures, and its remote-control keyboard types
// the paste key. Debian's GNOME predates the shortcut service, so a portal of the test's own on
// the journey's bus speaks the documented interface in its place; when it is sent the paste key,
// the test types it into the focused program, as the compositor would.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopPortal.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

namespace {

AppJourney::Options onGnomeWayland()
{
    AppJourney::Options options;
    options.environment = {{QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")},
                           {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")}};
    return options;
}

// V goes down and up together and up once more with Control.
const QList<QPair<int, uint>> kPasteKeys{{KEY_LEFTCTRL, 1}, {KEY_V, 1}, {KEY_V, 0}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}};

} // namespace

class GnomePortalJourney : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!journey.unavailableReason().isEmpty())
            GTEST_SKIP() << journey.unavailableReason().toStdString();
        // The desktop's portal answers yes to both of Parlune's questions.
        portal.offerGlobalShortcuts(true);
        portal.offerRemoteDesktop(2);
        portal.offerRegistry(true);
        ASSERT_TRUE(portal.start());
        journey.completeOnboarding();
        // The user let Parlune type from its permission step in an earlier run: the desktop keeps
        // the answer under the restore token Parlune kept.
        portal.honourRestoreToken(QStringLiteral("restore-earlier"));
        journey.setDefault(QStringLiteral("remoteDesktopRestoreToken"), QStringLiteral("restore-earlier"));
    }

    // Starts Parlune (signed in or not) and waits until the desktop bound its shortcuts.
    void launch(bool signedIn)
    {
        if (signedIn)
            journey.signIn(QStringLiteral("user@example.com"), journey.proxy.accessToken, journey.proxy.refreshToken);
        ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
        ASSERT_TRUE(journey.waitForLog("Brenvoll GlobalShortcutsPortal: bound")) << journey.log().toStdString();
    }

    AppJourney journey{onGnomeWayland()};
    FakeDesktopPortal portal{QStringLiteral("org.freedesktop.portal.Desktop"), journey.busAddress()};
};

TEST_F(GnomePortalJourney, ThePillsShortcutOpensThePill)
{
    launch(true);
    ASSERT_FALSE(HasFatalFailure());
    // GNOME keeps Super+Shift+Space for switching input sources where its settings say so (its
    // default): the pill then asks for the next key GNOME leaves free.
    QString backward;
    journey.run(QStringLiteral("gsettings"),
                {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.wm.keybindings"), QStringLiteral("switch-input-source-backward")},
                &backward);
    const bool keptByGnome = backward.contains(QLatin1String("<Shift><Super>space"), Qt::CaseInsensitive);
    EXPECT_EQ(portal.requestedShortcuts().value(QStringLiteral("pill")).value(QStringLiteral("preferred_trigger")).toString(),
              keptByGnome ? QStringLiteral("LOGO+ALT+space") : QStringLiteral("LOGO+SHIFT+space"))
        << "GNOME's input source switch: " << backward.toStdString();

    ASSERT_TRUE(portal.pressShortcut(QStringLiteral("pill"), true));
    ASSERT_TRUE(portal.pressShortcut(QStringLiteral("pill"), false));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();

    // Started from a terminal, Parlune told the portal its app id before anything else.
    const QMap<QString, QStringList> calls = portal.callsBySender();
    QString parlune;
    for (auto it = calls.cbegin(); it != calls.cend(); ++it)
        if (it.value().contains(QStringLiteral("org.freedesktop.portal.GlobalShortcuts.BindShortcuts")))
            parlune = it.key();
    ASSERT_FALSE(parlune.isEmpty());
    EXPECT_EQ(calls.value(parlune).constFirst(), QStringLiteral("org.freedesktop.host.portal.Registry.Register"))
        << calls.value(parlune).join(u' ').toStdString();
    EXPECT_EQ(portal.registeredAppId(parlune), QStringLiteral("com.tovrine.parlune"));
}

TEST_F(GnomePortalJourney, DictationWithTheDesktopsShortcutPastesThroughItsKeyboard)
{
    launch(true);
    ASSERT_FALSE(HasFatalFailure());
    // Allowed in an earlier run: started at launch with the kept token, no dialog; the new token
    // is kept for the next launch.
    ASSERT_TRUE(journey.waitForLog("Brenvoll RemoteDesktopKeyboard: started (restore token kept)")) << journey.log().toStdString();
    EXPECT_EQ(portal.remoteDesktopDialogs(), 0);
    EXPECT_EQ(portal.offeredRestoreToken(), QStringLiteral("restore-earlier"));
    ASSERT_TRUE(journey.startTarget());
    // The program stands for a native Wayland one: with such a program in front GNOME leaves
    // Xwayland no active window, and the paste key must go through the desktop's keyboard.
    ASSERT_EQ(journey.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                                                    QStringLiteral("32x"), QStringLiteral("-set"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                                                    QStringLiteral("0")}),
              0);

    ASSERT_TRUE(portal.pressShortcut(QStringLiteral("dictation"), true));
    ASSERT_TRUE(journey.waitForLog("Brenvoll AudioCapture: started", 30000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.speak(QStringLiteral("I would like to order a pizza")));
    EventLoop::runFor(400);
    ASSERT_TRUE(portal.pressShortcut(QStringLiteral("dictation"), false));

    ASSERT_TRUE(EventLoop::runUntil([&] { return portal.keycodes().size() >= kPasteKeys.size(); }, 90000)) << journey.log().toStdString();
    EXPECT_EQ(portal.keycodes(), kPasteKeys);
    // The compositor types what its remote-control keyboard was sent into the focused program.
    ASSERT_TRUE(journey.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    ASSERT_TRUE(journey.waitForTargetText([](const QString &text) { return !text.trimmed().isEmpty(); }, 20000))
        << journey.log().toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(journey.targetText(), keyWords), 2) << journey.targetText().toStdString();
    EXPECT_EQ(journey.targetPopupCount(), 0) << "a menu or popup opened in the other program";
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();

    // The next launch starts the desktop's keyboard with the kept token: no dialog.
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.log().count("Brenvoll RemoteDesktopKeyboard: started (restore token kept)") == 2; },
                                    20000))
        << journey.log().toStdString();
    EXPECT_EQ(portal.remoteDesktopDialogs(), 0);
    EXPECT_EQ(portal.offeredRestoreToken(), portal.issuedRestoreTokens().constFirst());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

TEST_F(GnomePortalJourney, SignedOutAHoldPastesNothing)
{
    launch(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(journey.startTarget());
    ASSERT_TRUE(journey.setClipboard(QStringLiteral("the user's own clipboard")));

    for (const QString &gesture : {QStringLiteral("ai-command"), QStringLiteral("dictation")}) {
        ASSERT_TRUE(portal.pressShortcut(gesture, true));
        EventLoop::runFor(1200);
        ASSERT_TRUE(portal.pressShortcut(gesture, false));
    }
    ASSERT_TRUE(journey.waitForLog("Brenvoll AppDelegate: gesture dictation release")) << journey.log().toStdString();
    EventLoop::runFor(5000);
    EXPECT_TRUE(portal.keycodes().isEmpty());
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.clipboard(), QStringLiteral("the user's own clipboard"));
    EXPECT_TRUE(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).isEmpty());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A first launch after the onboarding was left without the desktop's answers opens none of the
// desktop's dialogs over the program in front: the keys and the paste key wait for the user's yes
// from Parlune's permissions.
TEST_F(GnomePortalJourney, ALaunchWithoutTheUsersYesOpensNoDialog)
{
    journey.setDefault(QStringLiteral("desktopShortcutsBound"), false);
    journey.setDefault(QStringLiteral("remoteDesktopRestoreToken"), QString());
    ASSERT_TRUE(journey.startTarget());
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("Brenvoll GlobalShortcutsPortal: the keys wait for the user's yes")) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("Brenvoll RemoteDesktopKeyboard: waits for the user's yes")) << journey.log().toStdString();
    EXPECT_TRUE(portal.requestedShortcuts().isEmpty());
    EXPECT_EQ(portal.remoteDesktopDialogs(), 0);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
