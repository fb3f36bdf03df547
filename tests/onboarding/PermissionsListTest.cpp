// The settings page's permissions list, loaded the way the page loads it, over fake services:
// six rows with their badges, the actions, and the relaunch banner after a new grant.
#include "onboarding/PermissionMonitor.h"
#include "onboarding/PermissionSources.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/UserDefaults.h"
#include "platform/wayland/GlobalShortcutsPortal.h"
#include "platform/wayland/RemoteDesktopKeyboard.h"
#include "platform/wayland/WaylandPasteKeystroke.h"
#include "platform/wayland/WaylandScreenGrabber.h"

#include "support/ChildProcess.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopPortal.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/PasteTarget.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QStyleHints>
#include <QDir>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The page makes its own monitor from QML, so the fakes cannot be passed to it directly: they go
// in through `PermissionSources::install`, which must happen before `load()`. Tests then change
// the fakes or the fixture's fields, or copy `PermissionSources::shared()`, replace an entry and
// install the copy.
class PermissionsListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves out the test's body, but GoogleTest still runs TearDown, so TearDown
        // must not count on anything set below this line.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        PermissionSources sources;
        sources.accessibility = &accessibility;
        sources.microphone = microphone;
        sources.speech = speech;
        sources.screen = &screen;
        sources.notifications = &notifications;
        sources.relaunch = [this] { ++relaunches; };
        sources.openSettingsPanel = [this](const QString &panel) {
            panels.append(panel);
            return true;
        };
        // Both functions read the fixture's fields when called, not now. A test can change
        // `keyRoad` or `virtualKeyboard` after the install, and a copy made from `shared()` still
        // follows them.
        sources.keyRoad = [this] { return keyRoad; };
        sources.virtualKeyboard = [this] { return virtualKeyboard; };
        // `sources` is moved away here. Later changes have to go through the fakes, the fields or
        // a new install.
        PermissionSources::install(std::move(sources));
        microphone->status = MicrophoneAccess::Status::Authorized;
        speech->current = SpeechRecognizer::AuthorizationStatus::NotDetermined;
        screen.allowed = false;
    }
    void TearDown() override
    {
        // The shortcut status, the installed sources and the dark setting are shared by the whole
        // process. Installing an empty set also drops the pointers to this fixture's fakes before
        // they are destroyed.
        DesktopShortcutStatus::shared().reset();
        PermissionSources::install({});
        QuickViewHost::setDark(false);
    }

    // Builds the page around a Loader without showing it, so a test can still set window flags or
    // a position first. The caller owns the host, and resetting it takes the page and the list
    // away. The list itself is the Loader's `item`, not the root.
    std::unique_ptr<QuickViewHost> load()
    {
        // The page's loader takes the file by its resource URL.
        auto host = QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    width: 700
    height: 720
    color: BrenvollStyle.paper
    Loader {
        objectName: "loader"
        x: 24; y: 24; width: 652
        source: "qrc:/Parlune/Ui/onboarding/PermissionsList.qml"
    }
}
)"));
        EXPECT_EQ(host->errors(), QString());
        return host;
    }

    static QString badge(QQuickItem *root, const QString &id)
    {
        QQuickItem *row = QuickViewHost::find(root, QStringLiteral("permissionRow_") + id);
        QQuickItem *status = row ? QuickViewHost::find(row, QStringLiteral("statusBadge")) : nullptr;
        return status ? status->property("text").toString() : QStringLiteral("<none>");
    }

    static QString title(QQuickItem *root, const QString &id)
    {
        QQuickItem *row = QuickViewHost::find(root, QStringLiteral("permissionRow_") + id);
        QQuickItem *label = row ? QuickViewHost::find(row, QStringLiteral("permissionTitle")) : nullptr;
        return label ? label->property("text").toString() : QStringLiteral("<none>");
    }

    // Read by the functions installed in SetUp, so a new value counts for the next status read
    // without another install.
    PermissionSources::KeyRoad keyRoad = PermissionSources::KeyRoad::X11;
    bool virtualKeyboard = false;
    FakeAccessibilityTrust accessibility;
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::shared_ptr<FakeSpeechRecognizer::Service> speech = std::make_shared<FakeSpeechRecognizer::Service>();
    FakeScreenGrabber screen;
    FakeUserNotificationCenter notifications;
    QStringList panels;
    int relaunches = 0;
};

TEST_F(PermissionsListTest, ShowsSixRowsAndTheBannerOnceANewGrantNeedsARelaunch)
{
    auto host = load();
    ASSERT_TRUE(host->show());
    QQuickItem *root = host->root();
    QQuickItem *list = host->item(QStringLiteral("loader"))->property("item").value<QQuickItem *>();
    ASSERT_NE(list, nullptr);
    // The monitor is taken from the list itself, so that the refresh below drives the very object
    // the page shows.
    auto *monitor = list->property("monitor").value<PermissionMonitor *>();
    ASSERT_NE(monitor, nullptr);

    EXPECT_EQ(badge(root, "microphone"), QStringLiteral("GRANTED"));
    // Kinds with no grant on this desktop are not needed, whatever their checks read; kinds no
    // session of this desktop has (speech recognition, scripting) have no row.
    EXPECT_EQ(badge(root, "speech"), QStringLiteral("<none>"));
    EXPECT_EQ(badge(root, "automation"), QStringLiteral("<none>"));
    // The screen fake refuses here, and still the row does not read denied: on the X11 road the
    // badge says the grant is not needed, and the row offers no settings button.
    EXPECT_EQ(badge(root, "screenRecording"), QStringLiteral("NOT NEEDED"));
    EXPECT_EQ(badge(root, "accessibility"), QStringLiteral("OFF"));
    EXPECT_EQ(badge(root, "keys"), QStringLiteral("GRANTED"));
    EXPECT_EQ(badge(root, "pasteKeys"), QStringLiteral("GRANTED"));
    QQuickItem *screenRow = host->item(QStringLiteral("permissionRow_screenRecording"));
    EXPECT_FALSE(QuickViewHost::find(screenRow, QStringLiteral("openSettingsButton"))->isVisible());
    EXPECT_EQ(badge(root, "calendars"), QStringLiteral("<none>"));
    EXPECT_EQ(badge(root, "contacts"), QStringLiteral("<none>"));
    // Waited for, unlike the badges above: the notification service answers in the background,
    // after the list is already up.
    ASSERT_TRUE(EventLoop::runUntil([&] { return badge(root, "notifications") == QStringLiteral("GRANTED"); }));
    // No relaunch needed: the list starts with its actions, "Quit & Relaunch" among them.
    EXPECT_FALSE(host->item(QStringLiteral("relaunchBanner"))->isVisible());
    // This button is among the list's own actions and works without the banner. The banner has its
    // own button, so the count reaches 2 further down.
    host->click(host->item(QStringLiteral("quitAndRelaunch")));
    EXPECT_EQ(relaunches, 1);
    QQuickItem *accessibilityRow = host->item(QStringLiteral("permissionRow_accessibility"));
    host->click(QuickViewHost::find(accessibilityRow, QStringLiteral("openSettingsButton")));
    EXPECT_EQ(panels, QStringList{QStringLiteral("universal-access")});

    // Pictures are written only when the variable names a directory. Without it the test makes its
    // checks and leaves no files.
    const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        host->grabTo(QDir(dir).filePath(QStringLiteral("permissions-light.png")));

    // Screenshots allowed while the list is open: the next refresh shows it granted, with the banner.
    screen.allowed = true;
    // The refresh finds the screen gone from refused to allowed since the monitor was made, which
    // is what brings the banner. The badge stays at "NOT NEEDED", so the banner follows the status
    // underneath and not the words of the row.
    monitor->refresh();
    ASSERT_TRUE(EventLoop::runUntil([&] { return host->item(QStringLiteral("relaunchBanner"))->isVisible(); }));
    EXPECT_EQ(badge(root, "screenRecording"), QStringLiteral("NOT NEEDED"));
    host->click(host->item(QStringLiteral("bannerRelaunchButton")));
    EXPECT_EQ(relaunches, 2);

    if (!dir.isEmpty()) {
        // The short run lets the page repaint in dark colours before it is grabbed. TearDown
        // switches back to light for the next test.
        QuickViewHost::setDark(true);
        EventLoop::runFor(100);
        host->grabTo(QDir(dir).filePath(QStringLiteral("permissions-dark.png")));
    }
}

// Each session lists the roads it takes and their real state: the compositor's bindings, virtual
// keyboard and screen copy on sway; the desktop's shortcut and remote-control grants where a
// portal serves them. Nothing this desktop does not have is named, and nothing it does not need
// reads denied.
TEST_F(PermissionsListTest, EachWaylandSessionNamesItsOwnRoadsAndTheirState)
{
    using Road = PermissionSources::KeyRoad;
    using Keys = DesktopShortcutStatus::Keys;
    using Paste = DesktopShortcutStatus::PasteKeys;
    // The first fields are what the session offers and what the desktop has answered; the arrays
    // are the title and the badge expected for each of the three rows.
    struct Case {
        const char *name;
        Road road;
        bool virtualKeyboard;
        bool screen;
        Keys keys;
        Paste paste;
        // Title and badge of the keys, paste keys and screen rows.
        const char *keysRow[2];
        const char *pasteRow[2];
        const char *screenRow[2];
    };
    // The road chooses the title of the keys row. For the paste row the virtual keyboard wins over
    // the remote desktop grant: in the last case `paste` is NotAsked, yet the row reads "GRANTED"
    // because `virtualKeyboard` is true. An open dialog still reads "NOT ASKED", since nobody has
    // answered it. Unlike on X11, a refused screen reads "DENIED" here.
    const Case cases[] = {
        {"sway", Road::Bindings, true, true, Keys::NotAsked, Paste::NotAsked,
         {"Key bindings", "NOT ASKED"}, {"Virtual keyboard", "GRANTED"}, {"Screenshots", "GRANTED"}},
        {"sway without screen copy", Road::Bindings, true, false, Keys::NotAsked, Paste::NotAsked,
         {"Key bindings", "NOT ASKED"}, {"Virtual keyboard", "GRANTED"}, {"Screenshots", "DENIED"}},
        {"portal, both granted", Road::Portal, false, true, Keys::Bound, Paste::Allowed,
         {"Keyboard shortcuts", "GRANTED"}, {"Remote desktop keyboard", "GRANTED"}, {"Screenshots", "GRANTED"}},
        {"portal, dialog open", Road::Portal, false, true, Keys::Asking, Paste::Asking,
         {"Keyboard shortcuts", "NOT ASKED"}, {"Remote desktop keyboard", "NOT ASKED"}, {"Screenshots", "GRANTED"}},
        {"portal, both declined", Road::Portal, false, false, Keys::Declined, Paste::Declined,
         {"Keyboard shortcuts", "DENIED"}, {"Remote desktop keyboard", "DENIED"}, {"Screenshots", "DENIED"}},
        {"portal keys, virtual keyboard", Road::Portal, true, true, Keys::Bound, Paste::NotAsked,
         {"Keyboard shortcuts", "GRANTED"}, {"Virtual keyboard", "GRANTED"}, {"Screenshots", "GRANTED"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keyRoad = c.road;
        virtualKeyboard = c.virtualKeyboard;
        screen.allowed = c.screen;
        DesktopShortcutStatus &status = DesktopShortcutStatus::shared();
        // The status object is shared by all cases. Without the reset, the bound shortcuts of one
        // case would still show in the next.
        status.reset();
        switch (c.keys) {
        case Keys::Asking: status.setAsking(); break;
        case Keys::Bound: status.setBound({{KeyGesture::Dictation, QStringLiteral("LOGO+SHIFT+space"), QStringLiteral("Super+Shift+Space")}}); break;
        case Keys::Declined: status.setDeclined(); break;
        // NotAsked needs no call, as it is the state the reset leaves.
        default: break;
        }
        status.setPasteKeys(c.paste);

        // Each case gets a new page, made after the road and the status are set. The page goes
        // away at the end of the loop's body, before the next case changes them.
        auto host = load();
        ASSERT_TRUE(host->show());
        QQuickItem *root = host->root();
        // The expectations do not stop the test, so one wrong row does not hide the others. The id
        // is printed because the same lines serve all three rows.
        const auto expectRow = [&](const char *id, const char *const expected[2]) {
            EXPECT_EQ(title(root, QLatin1String(id)), QLatin1String(expected[0])) << id;
            EXPECT_EQ(badge(root, QLatin1String(id)), QLatin1String(expected[1])) << id;
        };
        expectRow("keys", c.keysRow);
        expectRow("pasteKeys", c.pasteRow);
        expectRow("screenRecording", c.screenRow);
        EXPECT_EQ(badge(root, "speech"), QStringLiteral("<none>"));
        EXPECT_EQ(badge(root, "automation"), QStringLiteral("<none>"));
        for (const char *id : {"microphone", "keys", "pasteKeys", "screenRecording", "accessibility", "notifications"}) {
            const QString text = title(root, QLatin1String(id));
            EXPECT_FALSE(text.contains(QStringLiteral("Apple")) || text.contains(QStringLiteral("Speech")) || text == QStringLiteral("<none>"))
                << id << ": " << text.toStdString();
        }
        // The desktop answers while the list shows: the row follows.
        if (c.road == Road::Portal && c.keys == Keys::Asking) {
            // Runs for the "portal, dialog open" case alone. An empty list of shortcuts still
            // counts as bound, and the row changes without the test calling a refresh.
            status.setBound({});
            EXPECT_TRUE(EventLoop::runUntil([&] { return badge(root, "keys") == QStringLiteral("GRANTED"); }));
        }
    }
}

// With no settings application on the desktop, no row offers "Open Settings".
TEST_F(PermissionsListTest, NoSettingsApplicationHidesEveryOpenSettingsButton)
{
    if (!QStandardPaths::findExecutable(QStringLiteral("gnome-control-center")).isEmpty())
        GTEST_SKIP() << "this desktop has a settings application";
    PermissionSources sources = PermissionSources::shared();
    // The copy keeps the other fakes and loses only the function that records panels. Whether a
    // panel can open then depends on the desktop itself, which is why the test is skipped where a
    // settings application is found.
    sources.openSettingsPanel = nullptr;
    PermissionSources::install(std::move(sources));
    auto host = load();
    ASSERT_TRUE(host->show());
    for (const char *id : {"microphone", "accessibility", "notifications"}) {
        QQuickItem *row = host->item(QStringLiteral("permissionRow_") + QLatin1String(id));
        ASSERT_NE(row, nullptr) << id;
        EXPECT_FALSE(QuickViewHost::find(row, QStringLiteral("openSettingsButton"))->isVisible()) << id;
    }
}

} // namespace

namespace {
// The accessibility row says what it is for; while it is off it reads "Off", never "Denied" (nobody
// refused anything), says what answers miss and offers the first run's Allow, which turns it on;
// then the new words show.
TEST_F(PermissionsListTest, AccessibilityOffSaysWhatAnswersMissAndAllowsItLikeTheFirstRun)
{
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // Runs however the test is left, also when an ASSERT returns early, so later tests see the
    // desktop's name again.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CURRENT_DESKTOP", desktop); });
    for (const char *session : {"XFCE", "KDE", ""}) {
        SCOPED_TRACE(session);
        qputenv("XDG_CURRENT_DESKTOP", session);
        // Each pass ends with the switch on and one request counted. Both are put back, or the
        // second session would start at "GRANTED" and count 2.
        accessibility.setTrusted(false);
        accessibility.requests = 0;
        auto host = load();
        ASSERT_TRUE(host->show());
        // The rows are made anew at each refresh: found each time.
        const auto inRow = [&](const QString &name) {
            QQuickItem *row = host->item(QStringLiteral("permissionRow_accessibility"));
            return row ? QuickViewHost::find(row, name) : nullptr;
        };
        const auto subtitle = [&] {
            QQuickItem *label = inRow(QStringLiteral("permissionSubtitle"));
            return label ? label->property("text").toString() : QStringLiteral("<none>");
        };
        EXPECT_EQ(badge(host->root(), "accessibility"), QStringLiteral("OFF"));
        const QString off = subtitle();
        EXPECT_TRUE(off.contains(QStringLiteral("cannot read the text or the name of the program you work in"))) << off.toStdString();
        // The words must explain the state without handing the user a command to run.
        EXPECT_FALSE(off.contains(QStringLiteral("busctl")) || off.contains(QStringLiteral("run:"))) << off.toStdString();
        EXPECT_FALSE(off.contains(QStringLiteral("pointing the cursor")));
        QQuickItem *allow = inRow(QStringLiteral("askButton"));
        ASSERT_NE(allow, nullptr);
        ASSERT_TRUE(allow->isVisible());
        // Read from the button's content item, which is the text actually drawn on it.
        EXPECT_EQ(allow->property("contentItem").value<QQuickItem *>()->property("text").toString(), QStringLiteral("Allow"));

        host->click(allow);
        EXPECT_EQ(accessibility.requests, 1);
        // The test calls no refresh: the row has to follow the switch by itself once the request
        // has turned it on.
        ASSERT_TRUE(EventLoop::runUntil([&] { return badge(host->root(), "accessibility") == QStringLiteral("GRANTED"); }));
        // Looked up again rather than through `allow`, which belonged to the row as it was before
        // the change.
        EXPECT_FALSE(inRow(QStringLiteral("askButton"))->isVisible());
        // Back to what the row is for.
        EXPECT_FALSE(subtitle().contains(QStringLiteral("cannot read"))) << subtitle().toStdString();
        EXPECT_TRUE(subtitle().startsWith(QStringLiteral("For reading"))) << subtitle().toStdString();
    }
}
} // namespace

namespace {
// On a desktop whose portal asks the user about screenshots, the row reads granted only after the
// user's yes: "Not asked" with a button that asks the desktop before, "Denied" after a no, and
// the answer is kept for the next list.
TEST_F(PermissionsListTest, APortalDesktopsScreenshotRowFollowsTheUsersRealAnswer)
{
    // Declared first so that the bus outlives the portal and the grabber that talk over it; locals
    // are destroyed in reverse order. An empty address means the bus did not start.
    ChildProcess busProcess;
    const QString address = startPrivateSessionBus(busProcess);
    ASSERT_FALSE(address.isEmpty());
    FakeDesktopPortal portal(QStringLiteral("org.freedesktop.portal.Desktop"), address);
    portal.offerScreenshot(true);
    portal.keepScreenshotAnswers();
    portal.setScreenshotAnswer(FakeDesktopPortal::Answer::Decline);
    ASSERT_TRUE(portal.start());
    // No compositor with a screen copy, no KWin: the portal is the road.
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const auto restore = qScopeGuard([&] { qputenv("WAYLAND_DISPLAY", wayland); });
    // Names a socket nobody listens on, so the grabber finds no compositor even when the tests run
    // inside a Wayland session.
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(QDir::temp().filePath(QStringLiteral("no-compositor-here"))));
    // An answer kept by an earlier run would make the row start as granted or denied. It is
    // removed before the test, and again when the test is left.
    UserDefaults::standard().remove(WaylandScreenGrabber::accessKey);
    const auto forget = qScopeGuard([] { UserDefaults::standard().remove(WaylandScreenGrabber::accessKey); });

    WaylandScreenGrabber grabber(QDBusConnection::connectToBus(address, QStringLiteral("permissions-app")));
    PermissionSources sources = PermissionSources::shared();
    sources.screen = &grabber;
    PermissionSources::install(std::move(sources));
    // Takes effect although the sources are already installed, because the copied function still
    // reads this field. It is set before `load()`, so the list starts on the portal road.
    keyRoad = PermissionSources::KeyRoad::Portal;

    auto host = load();
    ASSERT_TRUE(host->show());
    QQuickItem *root = host->root();
    const auto askButton = [&] { return QuickViewHost::find(host->item(QStringLiteral("permissionRow_screenRecording")), QStringLiteral("askButton")); };
    EXPECT_EQ(badge(root, "screenRecording"), QStringLiteral("NOT ASKED"));
    // Reading the status and showing the row must not reach the desktop at all: only a click may
    // open a dialog.
    EXPECT_EQ(portal.screenshotRequests(), 0) << "the list asked the desktop before the user did";
    ASSERT_TRUE(askButton()->isVisible());

    host->click(askButton());
    ASSERT_TRUE(EventLoop::runUntil([&] { return badge(root, "screenRecording") == QStringLiteral("DENIED"); }, 10000));
    EXPECT_EQ(portal.screenshotRequests(), 1);
    // A no is not final: the button stays, so the user can ask the desktop again.
    EXPECT_TRUE(askButton()->isVisible());

    portal.setScreenshotAnswer(FakeDesktopPortal::Answer::Grant);
    // A second click, not the second half of a double click.
    EventLoop::runFor(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    host->click(askButton());
    ASSERT_TRUE(EventLoop::runUntil([&] { return badge(root, "screenRecording") == QStringLiteral("GRANTED"); }, 10000))
        << badge(root, "screenRecording").toStdString();
    EXPECT_FALSE(askButton()->isVisible());

    // A new list, as the settings page makes, reads the kept yes without asking again.
    host.reset();
    // The second page makes a new monitor, and its badge is right at once, without waiting. The
    // count below stays at 2, one request declined and one granted, so nothing was asked for this
    // page.
    auto again = load();
    ASSERT_TRUE(again->show());
    EXPECT_EQ(badge(again->root(), "screenRecording"), QStringLiteral("GRANTED"));
    EXPECT_EQ(portal.screenshotRequests(), 2);
}
} // namespace

namespace {
// On GNOME the keys and the paste key wait for the user: the desktop's dialogs open from the
// rows, each row saying first what the dialog asks and which switch to turn on; nothing is asked
// before the user clicks.
TEST_F(PermissionsListTest, OnAPortalDesktopTheRowsOpenTheDesktopsOwnDialogs)
{
    ChildProcess busProcess;
    const QString address = startPrivateSessionBus(busProcess);
    ASSERT_FALSE(address.isEmpty());
    FakeDesktopPortal portal(QStringLiteral("org.freedesktop.portal.Desktop"), address);
    portal.offerGlobalShortcuts(true);
    portal.offerRemoteDesktop(2);
    ASSERT_TRUE(portal.start());
    // The row's words depend on the desktop's name: the subtitles checked below are the ones that
    // speak of GNOME's own dialogs.
    const EnvironmentGuard gnome("XDG_CURRENT_DESKTOP", QStringLiteral("GNOME"));
    const EnvironmentGuard noCompositor("WAYLAND_DISPLAY", QDir::temp().filePath(QStringLiteral("no-compositor-here")));
    // A token kept from an earlier run could bring the grant back without a dialog, and the
    // keyboard would then not stop at Waiting as this test needs.
    UserDefaults::standard().remove(RemoteDesktopKeyboard::restoreTokenKey);
    const auto forget = qScopeGuard([] { UserDefaults::standard().remove(RemoteDesktopKeyboard::restoreTokenKey); });
    DesktopShortcutStatus::shared().reset();

    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("permissions-keys"));
    GlobalShortcutsPortal shortcuts(bus, portal.service());
    auto *keyboard = new RemoteDesktopKeyboard(bus, portal.service());
    WaylandPasteKeystroke paste(keyboard);
    // As at launch: each finds its portal and waits.
    shortcuts.awaitConsent();
    // Both look for their portal in the background. The page is loaded only after both have found
    // it, since with `keyRoad` cleared the road comes from what the shortcut service has answered
    // by then.
    ASSERT_TRUE(EventLoop::runUntil([&] {
        return DesktopShortcutStatus::shared().keys() == DesktopShortcutStatus::Keys::Waiting
            && keyboard->state() == RemoteDesktopKeyboard::State::Waiting;
    }));
    PermissionSources sources = PermissionSources::shared();
    sources.keyRoad = nullptr; // read from what the shortcut service answered
    // The rows hand over the window they were clicked in, and it is passed on to the portal as the
    // dialog's parent. The functions hold references to `shortcuts` and `paste`, which are
    // declared before the page and so outlive it.
    sources.askKeys = [&](DesktopDialogParent from) { shortcuts.start(GlobalShortcutsPortal::defaultShortcuts(), std::move(from)); };
    sources.askPasteKeys = [&](DesktopDialogParent from) { paste.askConsent(std::move(from)); };
    PermissionSources::install(std::move(sources));

    auto host = load();
    ASSERT_TRUE(host->show());
    QQuickItem *root = host->root();
    const auto row = [&](const char *id) { return host->item(QStringLiteral("permissionRow_") + QLatin1String(id)); };
    const auto subtitle = [&](const char *id) {
        return QuickViewHost::find(row(id), QStringLiteral("permissionSubtitle"))->property("text").toString();
    };
    const auto askButton = [&](const char *id) { return QuickViewHost::find(row(id), QStringLiteral("askButton")); };
    EXPECT_EQ(badge(root, "keys"), QStringLiteral("NOT ASKED"));
    EXPECT_EQ(badge(root, "pasteKeys"), QStringLiteral("NOT ASKED"));
    EXPECT_TRUE(subtitle("keys").contains(QStringLiteral("GNOME asks to \"Add Keyboard Shortcuts\": press Add."))) << subtitle("keys").toStdString();
    EXPECT_TRUE(subtitle("pasteKeys").contains(QStringLiteral("switch on \"Allow Remote Interaction\" first")))
        << subtitle("pasteKeys").toStdString();
    // Both checks come before the first click. Afterwards they could not tell a dialog opened by
    // the user from one opened by the list.
    EXPECT_TRUE(portal.requestedShortcuts().isEmpty()) << "the desktop was asked before the user did";
    EXPECT_EQ(portal.remoteDesktopDialogs(), 0) << "the desktop was asked before the user did";

    ASSERT_TRUE(askButton("keys")->isVisible());
    host->click(askButton("keys"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return badge(root, "keys") == QStringLiteral("GRANTED"); }, 10000));
    EXPECT_FALSE(portal.requestedShortcuts().isEmpty());
    // The binding is also remembered in the user defaults, under the key removed at the end of the
    // test.
    EXPECT_TRUE(GlobalShortcutsPortal::wereBound());

    ASSERT_TRUE(askButton("pasteKeys")->isVisible());
    // A second click, not the second half of a double click.
    EventLoop::runFor(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    host->click(askButton("pasteKeys"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return badge(root, "pasteKeys") == QStringLiteral("GRANTED"); }, 10000));
    EXPECT_EQ(portal.remoteDesktopDialogs(), 1);
    // Both dialogs belong to the list's window.
    const QString handle = QStringLiteral("x11:") + QString::number(host->view().winId(), 16);
    // The portal names an X11 window by "x11:" and its id in hexadecimal without "0x": a window
    // with id 4194311 becomes "x11:400007". A list with exactly one entry also shows that each
    // dialog was opened once.
    EXPECT_EQ(portal.dialogParents(QStringLiteral("BindShortcuts")), QStringList{handle});
    EXPECT_EQ(portal.dialogParents(QStringLiteral("Start")), QStringList{handle});
    // The grant leaves a token behind. With it the row needs neither its button nor the advice
    // about the switch, and both disappear.
    EXPECT_TRUE(RemoteDesktopKeyboard::hasRestoreToken());
    EXPECT_FALSE(askButton("pasteKeys")->isVisible());
    EXPECT_FALSE(subtitle("pasteKeys").contains(QStringLiteral("Allow Remote Interaction")));

    // The page goes first, while the objects its rows call are still there. Dropping the
    // connection's name does not close it at once: Qt keeps it open until the last
    // `QDBusConnection` that refers to it is gone.
    host.reset();
    UserDefaults::standard().remove(GlobalShortcutsPortal::boundKey);
    QDBusConnection::disconnectFromBus(QStringLiteral("permissions-keys"));
}
} // namespace

namespace {
// The X windows in the window manager's stacking order, bottom first.
QList<quint64> stacking()
{
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    // If xprop is missing or does not finish in time, the output holds no ids and the list comes
    // back empty. Callers must therefore check that a window is in the list before comparing
    // positions.
    process.waitForFinished(5000);
    const QString line = QString::fromUtf8(process.readAllStandardOutput());
    QList<quint64> windows;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    // The loop has no step of its own, as `match.next()` moves it on. The conversion accepts the
    // "0x" in front: "0x1e00007" becomes 31457287, the same number `winId()` gives for that
    // window.
    for (auto match = id.globalMatch(line); match.hasNext();)
        windows << match.next().captured().toULongLong(nullptr, 16);
    return windows;
}

// Clicks the middle of `item` with the real pointer.
bool xdotoolClick(QQuickView &view, QQuickItem *item)
{
    // Goes from the item to the window and from there to the screen. For an 80 by 30 button at
    // (500, 200) in a window at (20, 20), the middle is (540, 215) in the window and (560, 235) on
    // the screen.
    const QPoint at = view.mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    // Returns true when xdotool ran and ended well, which says only that the click was sent. The
    // server gives it to whatever window is on top at that point, so callers still wait for its
    // effect.
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                                         QStringLiteral("click"), QStringLiteral("1")})
        == 0;
}

// From a panel that keeps itself above others, as the dashboard does, the desktop's dialogs
// belong to that panel, and the panel steps back under other windows until the desktop answers.
TEST_F(PermissionsListTest, TheDesktopsDialogsBelongToThePanelTheyWereAskedFromWhichStepsAsideUntilTheAnswer)
{
    for (const char *tool : {"xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << "missing " << tool;
    }
    ChildProcess busProcess;
    const QString address = startPrivateSessionBus(busProcess);
    ASSERT_FALSE(address.isEmpty());
    FakeDesktopPortal portal(QStringLiteral("org.freedesktop.portal.Desktop"), address);
    portal.offerScreenshot(true);
    portal.keepScreenshotAnswers();
    portal.offerGlobalShortcuts(true);
    // Dialogs stay open until `answerHeldDialogs()`. Without this the answer could come before the
    // test has looked at how the panel behaves in between.
    portal.holdDialogs(true);
    ASSERT_TRUE(portal.start());
    const EnvironmentGuard gnome("XDG_CURRENT_DESKTOP", QStringLiteral("GNOME"));
    const EnvironmentGuard noCompositor("WAYLAND_DISPLAY", QDir::temp().filePath(QStringLiteral("no-compositor-here")));
    UserDefaults::standard().remove(WaylandScreenGrabber::accessKey);
    const auto forget = qScopeGuard([] {
        UserDefaults::standard().remove(WaylandScreenGrabber::accessKey);
        UserDefaults::standard().remove(GlobalShortcutsPortal::boundKey);
    });
    DesktopShortcutStatus::shared().reset();

    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("permissions-dialogs"));
    // Declared before the grabber and the shortcuts, so it runs after both are destroyed.
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("permissions-dialogs")); });
    WaylandScreenGrabber grabber(bus);
    GlobalShortcutsPortal shortcuts(bus, portal.service());
    shortcuts.awaitConsent();
    ASSERT_TRUE(EventLoop::runUntil([&] { return DesktopShortcutStatus::shared().keys() == DesktopShortcutStatus::Keys::Waiting; }));
    PermissionSources sources = PermissionSources::shared();
    sources.screen = &grabber;
    sources.keyRoad = nullptr;
    sources.askKeys = [&](DesktopDialogParent from) { shortcuts.start(GlobalShortcutsPortal::defaultShortcuts(), std::move(from)); };
    PermissionSources::install(std::move(sources));

    // Another program's window, under the panel.
    QRasterWindow other;
    other.setTitle(QStringLiteral("another program"));
    // Lies within the area the panel will cover. It is shown and waited for before the panel, so
    // that both windows have a place in the stacking order.
    other.setGeometry(60, 60, 400, 300);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    auto host = load();
    // Set before the first show, so the window is created as a panel that stays on top; on X11
    // that becomes the `_NET_WM_STATE_ABOVE` state read below.
    host->view().setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    host->view().setPosition(20, 20);
    ASSERT_TRUE(host->show());
    QQuickItem *root = host->root();
    const quint64 panel = host->view().winId();
    const quint64 otherWindow = other.winId();
    const auto above = [&] { return xprop(panel, QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_ABOVE")); };
    // Over and under are two checks, not one and its opposite. A window missing from the list has
    // index -1, which would compare as lying under everything, so both checks are false unless
    // both windows are listed.
    const auto panelOverOther = [&] {
        const QList<quint64> order = stacking();
        return order.contains(panel) && order.contains(otherWindow) && order.indexOf(panel) > order.indexOf(otherWindow);
    };
    const auto panelUnderOther = [&] {
        const QList<quint64> order = stacking();
        return order.contains(panel) && order.contains(otherWindow) && order.indexOf(panel) < order.indexOf(otherWindow);
    };
    // The panel has to be on top first. Otherwise the later check that it stepped aside would also
    // pass for a panel that never was above the other window.
    ASSERT_TRUE(EventLoop::runUntil([&] { return above() && panelOverOther(); })) << xprop(panel, QStringLiteral("_NET_WM_STATE")).toStdString();
    const QString handle = QStringLiteral("x11:") + QString::number(panel, 16);
    const auto askButton = [&](const char *id) {
        return QuickViewHost::find(host->item(QStringLiteral("permissionRow_") + QLatin1String(id)), QStringLiteral("askButton"));
    };

    // The screenshots' consent.
    ASSERT_TRUE(askButton("screenRecording") && askButton("screenRecording")->isVisible());
    ASSERT_TRUE(xdotoolClick(host->view(), askButton("screenRecording")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return portal.heldDialogs() == 1; }, 10000));
    EXPECT_EQ(portal.dialogParents(QStringLiteral("Screenshot")), QStringList{handle});
    // Both must change: the window's state says it no longer asks to be on top, and the stacking
    // order says the window manager has really put it under the other window.
    EXPECT_TRUE(EventLoop::runUntil([&] { return !above() && panelUnderOther(); }))
        << "the panel stayed over the desktop's dialog: " << xprop(panel, QStringLiteral("_NET_WM_STATE")).toStdString();
    // While the dialog is open the row must not read denied, because nobody has answered yet.
    EXPECT_EQ(badge(root, "screenRecording"), QStringLiteral("NOT ASKED"));
    portal.answerHeldDialogs();
    ASSERT_TRUE(EventLoop::runUntil([&] { return badge(root, "screenRecording") == QStringLiteral("GRANTED"); }, 10000));
    // The answer alone brings the panel back: the test neither raises it nor sets its flags again.
    EXPECT_TRUE(EventLoop::runUntil([&] { return above() && panelOverOther(); })) << "the panel did not come back";

    // The desktop's "Add Keyboard Shortcuts" dialog.
    ASSERT_TRUE(askButton("keys") && askButton("keys")->isVisible());
    // Keeps the two real clicks apart, with 100 ms to spare. With an interval of 400 ms the pause
    // is 500 ms.
    EventLoop::runFor(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    ASSERT_TRUE(xdotoolClick(host->view(), askButton("keys")));
    // One held dialog again, and not two: answering the first one took it off the count.
    ASSERT_TRUE(EventLoop::runUntil([&] { return portal.heldDialogs() == 1; }, 10000));
    EXPECT_EQ(portal.dialogParents(QStringLiteral("BindShortcuts")), QStringList{handle});
    EXPECT_TRUE(EventLoop::runUntil([&] { return !above() && panelUnderOther(); }))
        << "the panel stayed over the desktop's dialog: " << xprop(panel, QStringLiteral("_NET_WM_STATE")).toStdString();
    portal.answerHeldDialogs();
    ASSERT_TRUE(EventLoop::runUntil([&] { return badge(root, "keys") == QStringLiteral("GRANTED"); }, 10000));
    EXPECT_TRUE(EventLoop::runUntil([&] { return above() && panelOverOther(); })) << "the panel did not come back";
    host.reset();
}
} // namespace

namespace {
// The list refreshes whenever Parlune comes to the front, and the press that brings it there may
// reach the "Ask" button first: what the user changed meanwhile elsewhere (here the accessibility
// bus turned on) shows while the press is down. The row under the press stays the same row: the
// press still asks the desktop.
TEST_F(PermissionsListTest, ARowChangingWhileAskIsHeldDownKeepsThePress)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "missing xdotool";
    ChildProcess busProcess;
    const QString address = startPrivateSessionBus(busProcess);
    ASSERT_FALSE(address.isEmpty());
    FakeDesktopPortal portal(QStringLiteral("org.freedesktop.portal.Desktop"), address);
    portal.offerScreenshot(true);
    portal.keepScreenshotAnswers();
    // The desktop will say yes, so the row reading "GRANTED" at the end proves that the request
    // was really sent.
    portal.setScreenshotAnswer(FakeDesktopPortal::Answer::Grant);
    ASSERT_TRUE(portal.start());
    const EnvironmentGuard noCompositor("WAYLAND_DISPLAY", QDir::temp().filePath(QStringLiteral("no-compositor-here")));
    UserDefaults::standard().remove(WaylandScreenGrabber::accessKey);
    const auto forget = qScopeGuard([] { UserDefaults::standard().remove(WaylandScreenGrabber::accessKey); });
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("permissions-held"));
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("permissions-held")); });
    WaylandScreenGrabber grabber(bus);
    PermissionSources sources = PermissionSources::shared();
    sources.screen = &grabber;
    PermissionSources::install(std::move(sources));
    keyRoad = PermissionSources::KeyRoad::Portal;

    auto host = load();
    ASSERT_TRUE(host->show());
    QQuickItem *ask = QuickViewHost::find(host->item(QStringLiteral("permissionRow_screenRecording")), QStringLiteral("askButton"));
    ASSERT_TRUE(ask && ask->isVisible());
    const QPoint at = host->view().mapToGlobal(ask->mapToScene(QPointF(ask->width() / 2, ask->height() / 2)).toPoint());
    // Only the press is sent here. The release comes as a separate command, which leaves room to
    // change a row in between.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                                            QStringLiteral("mousedown"), QStringLiteral("1")}),
              0);
    // If a check fails before the release, this lets the button go. The pointer belongs to the
    // whole desktop, so a button left down would disturb the tests that follow.
    auto release = qScopeGuard([] { QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}); });
    // The change must come after the button has taken the press. Without this wait it could arrive
    // first, and the test would pass without a row ever changing under a held button.
    ASSERT_TRUE(EventLoop::runUntil([&] { return ask->property("pressed").toBool(); }));

    accessibility.setTrusted(true);
    // Read straight after the change, with no waiting: the rows are already updated when
    // `setTrusted` returns, and so while the button is still down.
    ASSERT_EQ(badge(host->root(), "accessibility"), QStringLiteral("GRANTED"));
    // The release is now sent by hand so that its result can be checked. The guard is dismissed
    // first, or a second release would follow at the end.
    release.dismiss();
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
    // A click needs its press and its release on the same button. Had the change replaced the row,
    // the new button would never have seen the press, no request would go out, and the message
    // would report 0 requests.
    EXPECT_TRUE(EventLoop::runUntil([&] { return badge(host->root(), "screenRecording") == QStringLiteral("GRANTED"); }, 10000))
        << "the press was lost: the desktop was asked " << portal.screenshotRequests() << " times";
}
} // namespace
