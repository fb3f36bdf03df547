// The companion running as the application's whole purpose: its launch, the panel shown while
// setup is unfinished, the login item, and the stop at exit.
#include "app/CompanionAppDelegate.h"
#include "companion/CompanionManager.h"
#include "companion/panel/MenuBarPanelManager.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeClickSource.h"
#include "support/FakeCompanionOverlay.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeTranscriptionProvider.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CompanionApp : testing::Test {
    FakeKeyEventSource keys;
    FakeAccessibilityTrust trust;
    FakeScreenGrabber grabber;
    FakeClickSource clicks;
    QTemporaryDir autostart;
    std::shared_ptr<QStringList> overlayCalls = std::make_shared<QStringList>();

    void SetUp() override
    {
        for (const QString &key : {CompanionManager::completedOnboardingKey, CompanionManager::screenContentKey})
            UserDefaults::standard().remove(key);
        trust.trusted = true;
    }

    std::unique_ptr<CompanionAppDelegate> make(QString autostartDir = {})
    {
        CompanionAppDelegate::Services services;
        services.companion.keys = &keys;
        services.companion.accessibility = &trust;
        services.companion.screenGrabber = &grabber;
        services.companion.makeProvider = [] { return std::make_unique<FakeTranscriptionProvider>(); };
        services.companion.makeOverlay = [this] { return std::make_unique<FakeCompanionOverlay>(overlayCalls); };
        services.companion.chatURL = QStringLiteral("http://127.0.0.1:9/chat");
        services.panel = {&trust, nullptr, &grabber};
        services.clicks = &clicks;
        services.autostartDir = autostartDir.isEmpty() ? autostart.path() : autostartDir;
        services.executable = QStringLiteral("/opt/Parlune $1/parlune");
        return std::make_unique<CompanionAppDelegate>(std::move(services));
    }
    QString loginItem() const { return autostart.filePath(CompanionAppDelegate::loginItemFileName); }
};

TEST_F(CompanionApp, AFirstLaunchStartsTheCompanionOpensThePanelAndRegistersTheLoginItem)
{
    auto app = make();
    LogCapture log;
    app->applicationDidFinishLaunching();
    EXPECT_TRUE(log.contains(QStringLiteral("🎯 Pindle: Starting...")));
    EXPECT_EQ(log.startingWith(QStringLiteral("🎯 Pindle: Version ")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("🎯 Pindle: Registered as login item")));
    EXPECT_TRUE(app->companionManager()->isPermissionPolling());
    ASSERT_TRUE(app->menuBarPanelManager());
    EXPECT_TRUE(app->menuBarPanelManager()->statusItem());
    ASSERT_TRUE(EventLoop::runUntil([&] { return app->menuBarPanelManager()->isPanelVisible(); }));

    QFile entry(loginItem());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("Exec=\"/opt/Parlune \\$1/parlune\" --companion\n")) << text.constData();

    app->applicationWillTerminate();
    EXPECT_FALSE(app->companionManager()->isPermissionPolling());
}

TEST_F(CompanionApp, ALaterLaunchWithSetupDoneOpensNothingAndRegistersOnce)
{
    UserDefaults::standard().setValue(CompanionManager::completedOnboardingKey, true);
    UserDefaults::standard().setValue(CompanionManager::screenContentKey, true);
    make()->applicationDidFinishLaunching();
    auto app = make();
    LogCapture log;
    app->applicationDidFinishLaunching();
    EventLoop::runFor(500);
    EXPECT_FALSE(app->menuBarPanelManager()->isPanelVisible());
    EXPECT_FALSE(log.contains(QStringLiteral("🎯 Pindle: Registered as login item")));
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
    QFile blocker(autostart.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto app = make(autostart.filePath(QStringLiteral("file/autostart")));
    LogCapture log;
    app->applicationDidFinishLaunching();
    EXPECT_EQ(log.startingWith(QStringLiteral("⚠️ Pindle: Failed to register as login item: ")).size(), 1);
    EXPECT_TRUE(app->companionManager()->isPermissionPolling());
    app->applicationWillTerminate();
}

} // namespace
