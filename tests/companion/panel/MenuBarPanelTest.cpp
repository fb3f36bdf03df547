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
#include "support/PasteTarget.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "platform/linux/X11WindowStackWatcher.h"
#include "support/CompositorScene.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

struct MenuBarPanel : testing::Test {
    FakeAccessibilityTrust trust;
    FakeScreenGrabber grabber;
    FakeClickSource clicks;
    std::unique_ptr<CompanionManager> companion;
    std::unique_ptr<CompanionPanelModel> model;
    std::unique_ptr<MenuBarPanelManager> manager;
    QRect icon{600, 0, 24, 24};

    void SetUp() override
    {
        for (const QString &key : {CompanionManager::completedOnboardingKey, CompanionManager::submittedEmailKey})
            UserDefaults::standard().remove(key);
        build();
    }
    // The companion, its panel's model and the panel, made anew.
    void build()
    {
        manager.reset();
        model.reset();
        companion.reset();
        CompanionServices services;
        services.accessibility = &trust;
        services.screenGrabber = &grabber;
        services.makeProvider = [] { return std::make_unique<FakeTranscriptionProvider>(); };
        companion = std::make_unique<CompanionManager>(std::move(services));
        model = std::make_unique<CompanionPanelModel>(companion.get(),
                                                      CompanionPanelModel::Platform{&trust, nullptr, &grabber, nullptr});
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

// The rows draw the project's own symbols, tinted by their state, and a long subtitle wraps
// before the "Granted" mark instead of running under it.
TEST_F(MenuBarPanel, PermissionRowsDrawTheirSymbolsAndKeepTheMarkClear)
{
    companion->setHasAccessibilityPermission(false);
    companion->setHasScreenRecordingPermission(true);
    companion->setHasMicrophonePermission(true);
    manager->showPanel();
    ASSERT_TRUE(EventLoop::runUntil([&] { return exposed(); }));
    // The symbols load on their own; wait until the last of them shows.
    const QColor background = DS::Colors::background();
    const auto inkIn = [&](const QImage &pixels, QQuickItem *symbol) {
        const QRect box = symbol->mapRectToScene(QRectF(0, 0, symbol->width(), symbol->height())).toAlignedRect();
        int inked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                inked += QColor(pixels.pixel(x, y)) != background;
        return inked;
    };
    QImage pixels;
    EventLoop::runUntil([&] {
        pixels = manager->panel()->grabWindow();
        for (QQuickItem *symbol : manager->panel()->rootObject()->findChildren<QQuickItem *>(QStringLiteral("symbol")))
            if (symbol->isVisible() && inkIn(pixels, symbol) <= 10)
                return false;
        return true;
    });
    const struct
    {
        const char *row;
        const char *symbol;
    } rows[] = {{"microphoneRow", "mic"}, {"accessibilityRow", "hand.raised"},
                {"screenRecordingRow", "rectangle.dashed.badge.record"}, {"screenContentRow", "eye"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        QQuickItem *row = item(r.row);
        ASSERT_TRUE(row && row->isVisible());
        QQuickItem *symbol = nullptr;
        for (QQuickItem *child : row->findChildren<QQuickItem *>(QStringLiteral("symbol")))
            symbol = child;
        ASSERT_TRUE(symbol);
        EXPECT_EQ(symbol->property("name").toString(), QString::fromLatin1(r.symbol));
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/Parlune/Ui/Resources/icons/%1.svg").arg(QString::fromLatin1(r.symbol))));
        // Something of the drawing shows.
        EXPECT_GT(inkIn(pixels, symbol), 10);
    }
    QQuickItem *screenRow = item("screenRecordingRow");
    QQuickItem *subtitle = screenRow->findChild<QQuickItem *>(QStringLiteral("subtitle"));
    QQuickItem *mark = screenRow->findChild<QQuickItem *>(QStringLiteral("grantedMark"));
    ASSERT_TRUE(subtitle && mark && mark->isVisible());
    const double subtitleRight = subtitle->mapToScene(QPointF(subtitle->property("contentWidth").toDouble(), 0)).x();
    EXPECT_LT(subtitleRight, mark->mapToScene(QPointF(0, 0)).x());
    EXPECT_GT(subtitle->property("lineCount").toInt(), 1);
    screenshot(QStringLiteral("companion-panel-permissions"));
}

// The two screen rows agree: where any program may read the screen, the test capture behind
// "Screen Content" needs nobody's yes and runs by itself, so both rows say "Granted"; where the
// desktop asks first, nothing is captured before the user presses its Grant. The footer's button
// names what it ends: the companion, a process of its own beside the app.
TEST_F(MenuBarPanel, TheScreenRowsAgreeAndQuitNamesTheCompanion)
{
    const auto forget = [] { UserDefaults::standard().remove(CompanionManager::screenContentKey); };
    const auto restore = qScopeGuard(forget);
    const struct {
        const char *desktop;
        bool asks;
        bool contentGranted;
    } cases[] = {{"any program may read the screen", false, true}, {"the desktop asks first", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        forget();
        grabber.asks = c.asks;
        grabber.grabs = 0;
        build();
        companion->refreshAllPermissions();
        manager->showPanel();
        ASSERT_TRUE(EventLoop::runUntil([&] { return exposed(); }));
        const auto mark = [&](const char *row, const char *name) {
            QQuickItem *found = item(row)->findChild<QQuickItem *>(QString::fromLatin1(name));
            return found && found->isVisible();
        };
        ASSERT_TRUE(item("screenContentRow")->isVisible());
        if (c.contentGranted) {
            EXPECT_TRUE(mark("screenRecordingRow", "grantedMark"));
        }
        EXPECT_EQ(EventLoop::runUntil([&] { return mark("screenContentRow", "grantedMark"); }, c.contentGranted ? 5000 : 300),
                  c.contentGranted);
        EXPECT_EQ(mark("screenContentRow", "grantButton"), !c.contentGranted);
        EXPECT_EQ(grabber.grabs, c.contentGranted ? 1 : 0);
        QQuickItem *quit = item("quitLabel");
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->property("text").toString(), QStringLiteral("Quit Parlune Companion"));
        screenshot(QStringLiteral("companion-panel-screen-rows-%1").arg(c.asks ? QStringLiteral("asked") : QStringLiteral("open")));
    }
}

// Wherever the tray puts the icon, the whole panel stays on the screen's free area, at every
// change of its height too, so its buttons stay within reach.
TEST_F(MenuBarPanel, StaysOnTheScreenWhereverTheIconIs)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char *where;
        QRect icon;
    } cases[] = {
        {"right edge", {area.right() - 10, area.top(), 24, 24}},
        {"left edge", {area.left() - 12, area.top(), 24, 24}},
        {"bottom tray", {area.center().x(), area.bottom() - 23, 24, 24}},
        {"bottom right corner", {area.right() - 23, area.bottom() - 23, 24, 24}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        icon = c.icon;
        trust.trusted = false;
        companion->setHasAccessibilityPermission(false);
        manager->showPanel();
        ASSERT_TRUE(EventLoop::runUntil([&] { return exposed(); }));
        // Not over the icon it hangs from.
        EventLoop::runFor(300); // the permissions are read again as it shows
        const auto placed = [&] {
            return area.contains(manager->panel()->geometry()) && !manager->panel()->geometry().intersects(c.icon & area);
        };
        EXPECT_TRUE(EventLoop::runUntil(placed)) << manager->panel()->geometry().x() << "," << manager->panel()->geometry().y() << " " << manager->panel()->width() << "x" << manager->panel()->height() << " area " << area.width() << "x" << area.height() << " implicit " << manager->panel()->rootObject()->implicitHeight();
        // Granting everything changes the panel's height; it stays whole.
        const int before = manager->panel()->height();
        for (auto set : {&CompanionManager::setHasAccessibilityPermission, &CompanionManager::setHasScreenRecordingPermission,
                         &CompanionManager::setHasMicrophonePermission, &CompanionManager::setHasScreenContentPermission})
            (companion.get()->*set)(true);
        EXPECT_TRUE(EventLoop::runUntil([&] { return manager->panel()->height() != before; }));
        EXPECT_TRUE(EventLoop::runUntil([&] { return area.contains(manager->panel()->geometry()); }));
        manager->hidePanel();
    }
}

} // namespace

namespace {
// The companion's panel on the desktop: a panel of the tray, not a window of the task bar, and
// its note on screenshots drawn as text, not as a warning.
struct MenuBarPanelOnTheDesktop : MenuBarPanel {
    X11PanelWindowSystem windows;
    void SetUp() override
    {
        MenuBarPanel::SetUp();
        manager = std::make_unique<MenuBarPanelManager>(companion.get(), model.get(), &clicks, &windows);
        manager->statusItemGeometry = [this] { return icon; };
    }
};

QString netWmState(quint64 window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")});
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}
} // namespace

TEST_F(MenuBarPanelOnTheDesktop, StaysOutOfTheTaskBarAndItsNoteIsNoWarning)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        manager->showPanel();
        ASSERT_TRUE(EventLoop::runUntil([&] { return exposed(); }));
        const QString states = netWmState(manager->panel()->winId());
        EXPECT_TRUE(states.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR"))) << states.toStdString();
        EXPECT_TRUE(states.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER"))) << states.toStdString();
        manager->hidePanel();
        // Withdrawn: the window manager drops the states, as it does when the user closes it.
        ASSERT_TRUE(EventLoop::runUntil([&] { return !netWmState(manager->panel()->winId()).contains(QLatin1String("SKIP_TASKBAR")); }, 5000));
    }

    manager->showPanel();
    ASSERT_TRUE(EventLoop::runUntil([&] { return exposed(); }));
    QQuickItem *note = item("backgroundNote");
    ASSERT_TRUE(note && note->isVisible());
    QTest::qWait(50);
    const QImage pixels = manager->panel()->grabWindow();
    const QRect area = note->mapRectToScene(QRectF(0, 0, note->width(), note->height())).toAlignedRect();
    int reddish = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = pixels.pixelColor(x, y);
            reddish += c.red() - std::max(c.green(), c.blue()) > 50 ? 1 : 0;
        }
    }
    EXPECT_EQ(reddish, 0) << "the note is drawn in red";
}

// Under a compositing manager that draws shadows (xcompmgr -c), nothing of a shadow is left on
// the program behind the panel once it has closed, also where that program painted while the
// panel was open (which has the manager paint there again) and where the panel moved on the way.
TEST_F(MenuBarPanelOnTheDesktop, UnderACompositorWithShadowsNoShadowStaysWhereItWasOnceMovedOrClosed)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
    for (const char *tool : {"xcompmgr", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << "missing " << tool;
    }
    static X11WindowStackWatcher stack;
    WindowStackWatcher::install(&stack);
    CompositorRun compositor({QStringLiteral("-c")});
    ASSERT_TRUE(compositor.started) << "xcompmgr did not take the compositing selection";
    ASSERT_TRUE(WindowStackWatcher::shared().compositorKeepsStaleShadows());
    // The pointer out of the way: the test screen draws it into its pixels.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("790")}));
    Backdrop backdrop(QRect(0, 0, 1280, 760));
    QScreen *screen = QGuiApplication::primaryScreen();
    auto shows = [&](QPoint point, QColor color) { return QColor(screen->grabWindow(0).toImage().pixel(point)) == color; };
    const QPoint far(5, 750); // on the backdrop, beyond any shadow of the panel
    const QColor colors[] = {QColor(0xe0, 0xe0, 0xe0), QColor(0xc8, 0xd8, 0xe8), QColor(0xe8, 0xd8, 0xc8)};
    backdrop.setColor(colors[0]);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(far, colors[0]); }, 5000)) << "the backdrop never showed";
    // The backdrop's pixels around the places the panel stood that are not its colour, outside
    // the panel while it shows. The screen may leave a copy of the pointer behind: a few hundred
    // pixels at most. A shadow left is thousands.
    constexpr int strayPixels = 400;
    auto marked = [&](QColor color, const QRect &places, bool panelShown) {
        const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect around = places.adjusted(-40, -40, 40, 40) & QRect(0, 0, 1280, 760);
        const QRect panel = manager->panel()->geometry();
        int count = 0;
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                if (panelShown && panel.contains(x, y))
                    continue;
                count += qAbs(qGray(image.pixel(x, y)) - qGray(color.rgb())) > 16 ? 1 : 0;
            }
        }
        return count;
    };
    auto save = [&](const QString &name) {
        if (qEnvironmentVariableIsSet("PARLUNE_SCREENSHOT_DIR"))
            screen->grabWindow(0).save(qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR") + QLatin1Char('/') + name);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        icon = QRect(600, 0, 24, 24);
        manager->showPanel();
        ASSERT_TRUE(EventLoop::runUntil([&] { return exposed(); }));
        QRect places = manager->panel()->geometry();
        if (round == 1) {
            // The tray moves the icon: the open panel follows it.
            icon = QRect(900, 0, 24, 24);
            const QRect before = manager->panel()->geometry();
            manager->showPanel();
            ASSERT_TRUE(EventLoop::runUntil([&] { return manager->panel()->geometry() == before.translated(300, 0); }))
                << "the panel never moved";
            places |= manager->panel()->geometry();
        }
        // The program behind paints while the panel is open; the compositor shows it.
        const QColor color = colors[1 + round];
        backdrop.setColor(color);
        ASSERT_TRUE(EventLoop::runUntil([&] { return shows(far, color); }, 5000)) << "the backdrop never repainted";
        // (A loaded compositor may paint the backdrop's damage in more than one pass: a shadow left
        // behind stays however long one waits.)
        int left = 0;
        EventLoop::runUntil([&] { return (left = marked(color, places, true)) <= strayPixels; }, 5000);
        if (left > strayPixels)
            save(QStringLiteral("companion-panel-open-xcompmgr-%1.png").arg(round));
        EXPECT_LE(left, strayPixels) << "pixels around the open panel are not the colour of the program behind it";

        const QRect last = manager->panel()->geometry();
        manager->hidePanel();
        ASSERT_TRUE(EventLoop::runUntil([&] { return !manager->panel()->isVisible(); }));
        // The compositor has drawn the panel's place without it.
        ASSERT_TRUE(EventLoop::runUntil([&] { return shows(last.center(), color); }, 5000)) << "the panel's place was never painted again";
        EventLoop::runUntil([&] { return (left = marked(color, places, false)) <= strayPixels; }, 5000);
        if (left > strayPixels)
            save(QStringLiteral("companion-panel-gone-xcompmgr-%1.png").arg(round));
        EXPECT_LE(left, strayPixels) << "pixels where the panel was are not the colour of the program behind it";
    }
}

// The panel by the keyboard alone, as the other windows: Tab goes from control to control in
// reading order (the close button, each permission's Grant, the footer), each with its ring while it
// has the keys, Shift+Tab goes back, Space or Return presses the one that has them, and Escape closes
// the panel.
TEST_F(MenuBarPanelOnTheDesktop, TabGoesThroughThePanelWithARingAndSpaceOrReturnPresses)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
    manager->showPanel();
    QQuickView *panel = manager->panel();
    const auto activate = [&] {
        if (!panel->isActive())
            panel->requestActivate();
        return EventLoop::runUntil([&] { return panel->isActive(); }, 10000);
    };
    ASSERT_TRUE(EventLoop::runUntil([&] { return exposed(); }));
    ASSERT_TRUE(activate());
    // The control that has the keys, by the name of the nearest named item around its stop.
    const auto holder = [&]() -> QString {
        for (QQuickItem *at = panel->activeFocusItem(); at; at = at->parentItem()) {
            const QString name = at->objectName();
            if (!name.isEmpty() && name != QLatin1String("keys"))
                return at == panel->activeFocusItem() ? QStringLiteral("(%1 itself)").arg(name) : name;
        }
        return {};
    };
    const auto ringShown = [&] {
        QQuickItem *focus = panel->activeFocusItem();
        QQuickItem *ring = focus ? focus->findChild<QQuickItem *>(QStringLiteral("focusRing")) : nullptr;
        return ring && ring->isVisible();
    };
    // One key, sent again only when a window mapped meanwhile took it.
    const auto press = [&](const char *key, const std::function<bool()> &done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!activate() || !xdotool({QStringLiteral("key"), QLatin1String(key)}))
                return false;
            if (EventLoop::runUntil([&] { return done() || !panel->isActive(); }, 10000) && done())
                return true;
        }
        return false;
    };
    QStringList order;
    QList<const QQuickItem *> stops;
    for (int count = 0; count < 16; ++count) {
        const QQuickItem *before = panel->activeFocusItem();
        ASSERT_TRUE(press("Tab", [&] { return panel->activeFocusItem() && panel->activeFocusItem() != before; }))
            << "Tab moved nothing after " << order.join(u',').toStdString();
        if (stops.contains(panel->activeFocusItem()))
            break;
        EXPECT_TRUE(ringShown()) << holder().toStdString() << " shows no ring";
        stops << panel->activeFocusItem();
        order << holder();
    }
    ASSERT_GE(order.size(), 3) << order.join(u',').toStdString();
    EXPECT_EQ(order.first(), QStringLiteral("closeButton")) << order.join(u',').toStdString();
    EXPECT_TRUE(order.contains(QStringLiteral("grantButton"))) << order.join(u',').toStdString();
    EXPECT_EQ(order.last(), QStringLiteral("quitButton")) << order.join(u',').toStdString();
    QTest::qWait(50);
    screenshot(QStringLiteral("companion-panel-keys"));

    // Shift+Tab goes back from the close button to the footer.
    ASSERT_TRUE(press("Tab", [&] { return holder() == QStringLiteral("closeButton"); }) || holder() == QStringLiteral("closeButton"));
    ASSERT_TRUE(press("shift+ISO_Left_Tab", [&] { return holder() == QStringLiteral("quitButton"); })) << holder().toStdString();

    // Space on the accessibility row's Grant asks for it.
    QQuickItem *accessibility = item("accessibilityRow");
    const auto onAccessibilityGrant = [&] {
        QQuickItem *focus = panel->activeFocusItem();
        return focus && accessibility->isAncestorOf(focus);
    };
    for (int count = 0; count < 12 && !onAccessibilityGrant(); ++count) {
        const QQuickItem *before = panel->activeFocusItem();
        ASSERT_TRUE(press("Tab", [&] { return panel->activeFocusItem() != before; }));
    }
    ASSERT_TRUE(onAccessibilityGrant());
    ASSERT_TRUE(press("space", [&] { return trust.requests == 1; })) << "Space pressed nothing";

    // Return on the close button closes the panel, and so does Escape.
    for (int count = 0; count < 12 && holder() != QStringLiteral("closeButton"); ++count) {
        const QQuickItem *before = panel->activeFocusItem();
        ASSERT_TRUE(press("Tab", [&] { return panel->activeFocusItem() != before; }));
    }
    ASSERT_EQ(holder(), QStringLiteral("closeButton"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !manager->isPanelVisible(); })) << "Return pressed nothing";
    manager->showPanel();
    ASSERT_TRUE(EventLoop::runUntil([&] { return exposed(); }));
    ASSERT_TRUE(activate());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !manager->isPanelVisible(); })) << "Escape left the panel open";
}
