// The companion running as the application's whole purpose: its launch, the panel shown while
// setup is unfinished, the login item the panel turns on, and the stop at exit.
#include "app/CompanionAppDelegate.h"
#include "companion/CompanionManager.h"
#include "companion/panel/CompanionPanelModel.h"
#include "companion/panel/MenuBarPanelManager.h"
#include "platform/KeyEvent.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeClickSource.h"
#include "support/FakeCompanionOverlay.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeTranscriptionProvider.h"
#include "support/FakeTrayHost.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Holds the fakes and hands them to the app as plain pointers. An app made inside a test is a
// local there, so it is gone before these members are. Whatever a test changes in executable,
// appIsRunning or tray has to be set before make(), which reads them once.
struct CompanionApp : testing::Test {
    FakeKeyEventSource keys;
    FakeAccessibilityTrust trust;
    FakeScreenGrabber grabber;
    FakeClickSource clicks;
    // Takes the place of the user's autostart folder, so the login entry is written and removed
    // here and nothing is left behind for a real login.
    QTemporaryDir autostart;
    QString executable = QStringLiteral("/opt/Parlune/parlune");
    // Shared with the overlays the app makes for itself; audio does the same for its microphone
    // input, so a test can look at their state without reaching into the app.
    std::shared_ptr<QStringList> overlayCalls = std::make_shared<QStringList>();
    std::shared_ptr<FakeDictationAudioInput::State> audio = std::make_shared<FakeDictationAudioInput::State>();
    std::function<bool()> appIsRunning;
    TrayHost *tray = nullptr;

    void SetUp() override
    {
        // Stored defaults outlast a test, so both setup flags are cleared here; a test that wants
        // setup finished sets them again before launch.
        for (const QString &key : {CompanionManager::completedOnboardingKey, CompanionManager::screenContentKey})
            UserDefaults::standard().remove(key);
        trust.trusted = true;
    }

    // Builds the app without launching it, so a test can start capturing the log or adjust things
    // before applicationDidFinishLaunching. An empty autostartDir selects the fixture's temporary
    // folder; a test passes another path to make registration fail.
    std::unique_ptr<CompanionAppDelegate> make(QString autostartDir = {})
    {
        CompanionAppDelegate::Services services;
        services.companion.keys = &keys;
        services.companion.accessibility = &trust;
        services.companion.screenGrabber = &grabber;
        services.companion.makeProvider = [] { return std::make_unique<FakeTranscriptionProvider>(); };
        services.companion.makeAudioInput = FakeDictationAudioInput::factory(audio);
        services.companion.appIsRunning = appIsRunning;
        services.companion.makeOverlay = [this] { return std::make_unique<FakeCompanionOverlay>(overlayCalls); };
        services.companion.chatURL = QStringLiteral("http://127.0.0.1:9/chat");
        // This assignment replaces the whole panel structure, so the login item has to be filled
        // in after it; set earlier, it would be wiped.
        services.panel = {&trust, nullptr, &grabber, nullptr};
        services.clicks = &clicks;
        services.tray = tray;
        services.panel.loginItem = CompanionAppDelegate::loginItem(autostartDir.isEmpty() ? autostart.path() : autostartDir,
                                                                   executable);
        return std::make_unique<CompanionAppDelegate>(std::move(services));
    }
    QString loginItem() const { return autostart.filePath(CompanionAppDelegate::loginItemFileName); }
};

// Nothing starts at login until the user asks for it in the panel.
TEST_F(CompanionApp, AFirstLaunchStartsTheCompanionAndOpensThePanelButAddsNoLoginItem)
{
    auto app = make();
    LogCapture log;
    app->applicationDidFinishLaunching();
    EXPECT_TRUE(log.contains(QStringLiteral("🎯 Pindle: Starting...")));
    EXPECT_EQ(log.startingWith(QStringLiteral("🎯 Pindle: Version ")).size(), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("🎯 Pindle: Registered as login item")));
    EXPECT_FALSE(QFile::exists(loginItem()));
    EXPECT_TRUE(app->companionManager()->isPermissionPolling());
    ASSERT_TRUE(app->menuBarPanelManager());
    EXPECT_TRUE(app->menuBarPanelManager()->statusItem());
    // The panel does not have to be up when the launch call returns, so its appearance is waited
    // for.
    ASSERT_TRUE(EventLoop::runUntil([&] { return app->menuBarPanelManager()->isPanelVisible(); }));

    EXPECT_FALSE(app->panelModel()->startsAtLogin());
    app->applicationWillTerminate();
    EXPECT_FALSE(app->companionManager()->isPermissionPolling());
}

// At login the panel with the tray may start after the companion: its icon comes once a tray is
// there, and the panel opens meanwhile, so setup is never out of reach.
TEST_F(CompanionApp, WithNoTrayYetTheIconWaitsForOne)
{
    // Declared before the app so that it outlives it, and assigned to tray before make() copies
    // the pointer.
    FakeTrayHost later;
    tray = &later;
    auto app = make();
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(EventLoop::runUntil([&] { return app->menuBarPanelManager()->isPanelVisible(); }));
    EXPECT_EQ(app->menuBarPanelManager()->statusItem(), nullptr) << "an icon was made before any tray could show it";

    later.appear();
    QSystemTrayIcon *icon = app->menuBarPanelManager()->statusItem();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_FALSE(icon->icon().isNull());
    // A tray that announces itself twice must not lead to a second icon: the pointer has to stay
    // the same.
    later.appear();
    EXPECT_EQ(app->menuBarPanelManager()->statusItem(), icon);
    app->applicationWillTerminate();
}

TEST_F(CompanionApp, ALaterLaunchWithSetupDoneOpensNothing)
{
    UserDefaults::standard().setValue(CompanionManager::completedOnboardingKey, true);
    UserDefaults::standard().setValue(CompanionManager::screenContentKey, true);
    auto app = make();
    LogCapture log;
    app->applicationDidFinishLaunching();
    // That nothing opens can only be seen by giving it time: the event loop runs for half a second
    // before the panel is checked.
    EventLoop::runFor(500);
    EXPECT_FALSE(app->menuBarPanelManager()->isPanelVisible());
    EXPECT_FALSE(QFile::exists(loginItem()));
    EXPECT_TRUE(app->companionManager()->isOverlayVisible());
    app->applicationWillTerminate();
}

TEST_F(CompanionApp, ARevokedPermissionOpensThePanelAgain)
{
    UserDefaults::standard().setValue(CompanionManager::completedOnboardingKey, true);
    trust.trusted = false;
    auto app = make();
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(EventLoop::runUntil([&] { return app->menuBarPanelManager()->isPanelVisible(); }));
    app->applicationWillTerminate();
}

TEST_F(CompanionApp, AFailedRegistrationIsOnlyReported)
{
    // A plain file sits where the path needs a folder, so file/autostart cannot be created,
    // whatever rights the test runs with.
    QFile blocker(autostart.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto app = make(autostart.filePath(QStringLiteral("file/autostart")));
    app->applicationDidFinishLaunching();
    LogCapture log;
    app->panelModel()->setStartsAtLogin(true);
    // The switch reads back as off, so the panel shows what was really registered and not what was
    // asked for.
    EXPECT_FALSE(app->panelModel()->startsAtLogin());
    EXPECT_EQ(log.startingWith(QStringLiteral("⚠️ Pindle: Failed to register as login item: ")).size(), 1);
    EXPECT_TRUE(app->companionManager()->isPermissionPolling());
    app->applicationWillTerminate();
}

// With the app running beside it, Control+Option is the app's dictation: the companion neither
// listens nor captures the screens; once the app has quit, the chord is the companion's again.
TEST_F(CompanionApp, TheChordIsLeftToTheAppWhileTheAppRuns)
{
    const QString binary = qEnvironmentVariable("PARLUNE_BINARY");
    if (binary.isEmpty())
        GTEST_SKIP() << "PARLUNE_BINARY is not set";
    // A runtime folder of its own keeps the child's socket apart from that of an instance the user
    // may already be running.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=true"));
    ChildProcess parlune;
    parlune.process.setProcessEnvironment(environment);
    // Log lines normally go to standard error while readAll() reads standard output, so the two
    // are merged for the wait below to see the launch line.
    parlune.process.setProcessChannelMode(QProcess::MergedChannels);
    parlune.process.start(binary, {});
    QByteArray output;
    ASSERT_TRUE(EventLoop::runUntil([&] {
        // Added up over the reads, since the line may arrive in pieces; searching a single read
        // could miss it.
        output += parlune.process.readAll();
        return output.contains("Brenvoll AppDelegate: launched");
    }, 30000)) << output.constData();

    // Points the check at the child's socket in the temporary runtime folder, and is set before
    // make() so that the companion gets it.
    appIsRunning = CompanionAppDelegate::appInstanceCheck(QDir(runtime.path()).filePath(QStringLiteral("parlune.sock")));
    UserDefaults::standard().setValue(CompanionManager::completedOnboardingKey, true);
    UserDefaults::standard().setValue(CompanionManager::screenContentKey, true);
    auto app = make();
    app->applicationDidFinishLaunching();
    // Sends a modifier change with both flags set for a press and with none for a release, as the
    // companion would see the keys go down and up.
    const auto chord = [&](bool held) {
        keys.send({KeyEvent::Kind::FlagsChanged, KeyCodes::leftOption, held ? KeyCodes::controlFlag | KeyCodes::optionFlag : 0, 0});
    };
    LogCapture log;
    chord(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return log.contains(QStringLiteral(
        "🎯 Pindle: Control+Option is Parlune's dictation while the app runs; the companion does not listen")); }));
    // The log line shows the press was handled; the extra 300 ms leave time for a wrongly started
    // recording to show.
    EventLoop::runFor(300);
    EXPECT_FALSE(audio->running);
    EXPECT_EQ(app->companionManager()->voiceState(), CompanionVoiceState::Idle);
    // Released while the app still runs, so the press after its exit is a new one and not the rest
    // of this hold.
    chord(false);

    parlune.process.terminate();
    // The companion's check is only worth repeating once the process has really ended, so the exit
    // is waited for before the next press.
    ASSERT_TRUE(parlune.finished(20000));
    chord(true);
    EXPECT_TRUE(EventLoop::runUntil([&] { return audio->running; }));
    chord(false);
    app->applicationWillTerminate();
}

// The switch writes an entry that a desktop's launcher runs with the program's own path, however
// odd its characters, and removes it again.
TEST_F(CompanionApp, TheLoginSwitchWritesAnEntryTheDesktopRunsAsIs)
{
    QTemporaryDir programs;
    // Spaces, a dollar sign, both kinds of quotes, backticks and a backslash each mean something
    // to a shell or to the Exec line's quoting; one left unescaped would start another path or
    // nothing at all.
    const QString folder = programs.filePath(QStringLiteral("Par lune $HOME \"q\" `b` \\ 'x'"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString marker = programs.filePath(QStringLiteral("ran"));
    executable = QDir(folder).filePath(QStringLiteral("parlune"));
    {
        // The inner block closes the file before it is launched: Linux refuses to execute a file
        // that is still open for writing.
        QFile script(executable);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Writes the path it was started by and then its arguments, one to a line. The marker lies
        // outside the oddly named folder, so single quotes are enough for it in the script.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '%1'\n").arg(marker).toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto app = make();
    app->applicationDidFinishLaunching();
    QSignalSpy switched(app->panelModel(), &CompanionPanelModel::startsAtLoginChanged);
    LogCapture log;
    app->panelModel()->setStartsAtLogin(true);
    EXPECT_TRUE(log.contains(QStringLiteral("🎯 Pindle: Registered as login item")));
    EXPECT_TRUE(app->panelModel()->startsAtLogin());
    EXPECT_EQ(switched.size(), 1);

    // Has GLib parse and run the entry as a desktop launcher would, instead of comparing the Exec
    // line with an expected text.
    ASSERT_TRUE(runTool(QStringLiteral("gio"), {QStringLiteral("launch"), loginItem()}));
    // The launcher may return before the script has run, and the shell creates the marker before
    // anything is written to it, so the wait is for content and not for the file to exist.
    ASSERT_TRUE(EventLoop::runUntil([&] { return QFile(marker).size() > 0; }, 10000));
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // Two lines exactly: the program's path unchanged, then the one argument that starts it in
    // companion mode.
    EXPECT_EQ(QString::fromUtf8(ran.readAll()), executable + QStringLiteral("\n--companion\n"));

    // A per cent sign is the start of a field code unless doubled.
    EXPECT_EQ(LoginItem::quotedExecArgument(QStringLiteral("/opt/50%/parlune")), QStringLiteral("\"/opt/50%%/parlune\""));

    app->panelModel()->setStartsAtLogin(false);
    EXPECT_FALSE(QFile::exists(loginItem()));
    EXPECT_FALSE(app->panelModel()->startsAtLogin());
    app->applicationWillTerminate();
}

} // namespace
