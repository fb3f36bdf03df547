// The companion's status item and its panel on the test desktop: placement under the icon,
// the texts of each setup step, the panel's own pixels, and the ways it closes.
#include "companion/CompanionManager.h"
#include "companion/DS.h"
#include "companion/panel/CompanionPanelModel.h"
#include "companion/panel/MenuBarPanelManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeClickSource.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeTranscriptionProvider.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct MenuBarPanel : testing::Test {
    FakeAccessibilityTrust trust;
    FakeScreenGrabber grabber;
    FakeClickSource clicks;
    std::unique_ptr<CompanionManager> companion;
    std::unique_ptr<CompanionPanelModel> model;
    std::unique_ptr<MenuBarPanelManager> manager;
    const QRect icon{600, 0, 24, 24};

    void SetUp() override
    {
        for (const QString &key : {CompanionManager::completedOnboardingKey, CompanionManager::submittedEmailKey})
            UserDefaults::standard().remove(key);
        CompanionServices services;
        services.accessibility = &trust;
        services.screenGrabber = &grabber;
        services.makeProvider = [] { return std::make_unique<FakeTranscriptionProvider>(); };
        companion = std::make_unique<CompanionManager>(std::move(services));
        model = std::make_unique<CompanionPanelModel>(companion.get(),
                                                      CompanionPanelModel::Platform{&trust, nullptr, &grabber});
        manager = std::make_unique<MenuBarPanelManager>(companion.get(), model.get(), &clicks);
        manager->statusItemGeometry = [this] { return icon; };
    }
    void TearDown() override
    {
        manager.reset();
        model.reset();
        companion.reset();
    }

    QQuickItem *item(const char *name) const { return manager->panel()->rootObject()->findChild<QQuickItem *>(name); }
    QString text(const char *name) const { return item(name)->property("text").toString(); }
    bool exposed() const { return manager->panel() && manager->panel()->isExposed(); }
    void screenshot(const QString &name) const
    {
        const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            manager->panel()->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
};

TEST_F(MenuBarPanel, TheIconIsAnEighteenPointTriangle)
{
    const QImage image = MenuBarPanelManager::makePindleMenuBarIcon().pixmap(18, 18).toImage();
    EXPECT_EQ(image.size(), QSize(18, 18));
    EXPECT_GT(qAlpha(image.pixel(9, 9)), 200);  // the centre is filled
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);    // the corners are clear
    EXPECT_EQ(qAlpha(image.pixel(16, 16)), 0);
}

TEST_F(MenuBarPanel, OpensUnderTheIconWithTheWelcomeAndClosesOnEveryRoute)
{
    manager->statusItemClicked();
    ASSERT_TRUE(EventLoop::runUntil([&] { return exposed(); }));
    const QRect frame = manager->panel()->geometry();
    EXPECT_EQ(frame.width(), 320);
    EXPECT_EQ(frame.left(), icon.center().x() - 160);
    EXPECT_EQ(frame.top(), icon.bottom() + 1 + 4);
    EXPECT_EQ(frame.height(), qRound(manager->panel()->rootObject()->implicitHeight()));
    EXPECT_EQ(text("status"), QStringLiteral("Setup"));
    EXPECT_TRUE(item("accessibilityRow")->isVisible());
    EXPECT_FALSE(item("startButton")->isVisible());
    EXPECT_FALSE(item("replayButton")->isVisible());

    // The card is drawn in the companion's background colour.
    QTest::qWait(50);
    const QImage pixels = manager->panel()->grabWindow();
    EXPECT_EQ(QColor(pixels.pixel(pixels.width() / 2, pixels.height() / 2)).name(), DS::Colors::background().name());
    screenshot(QStringLiteral("companion-panel-welcome"));

    // A click on the panel itself keeps it; one elsewhere closes it a moment later.
    clicks.press(1, QPointF(frame.center()));
    QTest::qWait(400);
    EXPECT_TRUE(manager->isPanelVisible());
    trust.trusted = true;
    companion->refreshAllPermissions();
    UserDefaults::standard().setValue(CompanionManager::screenContentKey, true);
    companion->refreshAllPermissions();
    clicks.press(1, QPointF(5, 700));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !manager->isPanelVisible(); }));
    EXPECT_FALSE(manager->hasClickOutsideMonitor());

    // The icon opens the same panel again and closes it; the dismissal closes it too.
    QQuickView *panel = manager->panel();
    manager->statusItemClicked();
    EXPECT_EQ(manager->panel(), panel);
    EXPECT_TRUE(manager->isPanelVisible());
    manager->statusItemClicked();
    EXPECT_FALSE(manager->isPanelVisible());
    manager->showPanel();
    manager->showPanel();
    EXPECT_TRUE(manager->hasClickOutsideMonitor());
    NotificationCenter::defaultCenter().post(CompanionManager::dismissPanelNotification);
    EXPECT_FALSE(manager->isPanelVisible());
}

TEST_F(MenuBarPanel, OnceSetUpTheTalkHintThePickerAndTheReplayShow)
{
    UserDefaults::standard().setValue(CompanionManager::completedOnboardingKey, true);
    companion->setHasAccessibilityPermission(true);
    companion->setHasScreenRecordingPermission(true);
    companion->setHasMicrophonePermission(true);
    companion->setHasScreenContentPermission(true);
    companion->setOverlayVisible(true);
    manager->showPanel();
    ASSERT_TRUE(EventLoop::runUntil([&] { return exposed(); }));
    EXPECT_EQ(text("status"), QStringLiteral("Active"));
    EXPECT_TRUE(item("modelPicker")->isVisible());
    EXPECT_TRUE(item("replayButton")->isVisible());
    const int before = manager->panel()->height();
    // The panel's height follows its content: the permission section is gone.
    EXPECT_LT(before, 330);
    companion->setVoiceState(CompanionVoiceState::Listening);
    EXPECT_EQ(text("status"), QStringLiteral("Listening"));
    QTest::qWait(50);
    screenshot(QStringLiteral("companion-panel-active"));
}

} // namespace
