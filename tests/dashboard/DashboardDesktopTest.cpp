// The dashboard in the open notch, in a real window on the test desktop: the sign-in form while
// signed out, the sidebar switching pages under real clicks, navigation requests selecting their
// tab, the home tab's rows, and the settings page clearing conversations only once confirmed.
#include "agent/TaskSupervisor.h"
#include "app/AppDelegate.h"
#include "app/account/AuthSession.h"
#include "dashboard/DashboardNav.h"
#include "dashboard/DashboardServices.h"
#include "dashboard/views/HomeKeysModel.h"
#include "dashboard/views/SignInSheetModel.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/WPMTracker.h"
#include "voice/keys/HotkeyRegistration.h"
#include "platform/DesktopShortcutStatus.h"
#include "pill-ui/ChatActions.h"
#include "pill-ui/NotchModel.h"
#include "pill-ui/NotchWindowController.h"
#include "pill-ui/kit/BrenvollStyle.h"
#include "pill/ConversationStore.h"
#include "platform/Clock.h"
#include "platform/PointerTracker.h"
#include "platform/WindowStackWatcher.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "platform/linux/X11WindowStackWatcher.h"
#include "support/AnimationFrames.h"
#include "support/FakePointerSource.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/ForeignWords.h"
#include "support/EventLoop.h"
#include "support/PasteTarget.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"

#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickView>
#include <QTextCursor>
#include <QTextDocument>
#include <QFile>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "BuildConfig.h"

namespace {



class DashboardDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        DashboardNav::shared().setRequestedTab(std::nullopt);
    }
    void TearDown() override
    {
        QuickViewHost::setDark(false);
        DashboardNav::shared().setRequestedTab(std::nullopt);
        DashboardServices::shared().conversationStore = nullptr;
    }

    void showNotch()
    {
        model.setState(NotchState::Open);
        view = std::make_unique<QQuickView>();
        UiModule::addTo(*view->engine());
        view->setFlags(Qt::Tool | Qt::FramelessWindowHint);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)},
                                    {QStringLiteral("nav"), QVariant::fromValue<QObject *>(&DashboardNav::shared())},
                                    {QStringLiteral("auth"), QVariant::fromValue<QObject *>(&AuthSession::shared())}});
        view->setSource(QUrl(QStringLiteral("qrc:/Parlune/Ui/pill-ui/NotchShellView.qml")));
        ASSERT_TRUE(view->errors().isEmpty()) << view->errors().constFirst().toString().toStdString();
        view->setGeometry(150, 0, 980, 480);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        dashboard = item(QStringLiteral("dashboard"));
        ASSERT_NE(dashboard, nullptr);
    }

    // Items of the window, popups included.
    QQuickItem *item(const QString &name) const { return QuickViewHost::find(view->contentItem(), name); }
    QObject *shell() const { return dashboard->property("shell").value<QObject *>(); }
    QString selection() const { return shell()->property("selection").toString(); }
    QQuickItem *page() const
    {
        return item(QStringLiteral("page"))->property("item").value<QQuickItem *>();
    }
    static bool shown(QQuickItem *item) { return item && item->isVisible() && item->width() > 0; }

    // A real click in the middle of the item, through the X server.
    bool click(QQuickItem *target)
    {
        const QPoint global = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())})
            && xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // Scrolls the page so that the item is in view.
    void scrollTo(QQuickItem *target)
    {
        QQuickItem *flickable = QuickViewHost::findIf(page(), [](QQuickItem *candidate) { return candidate->inherits("QQuickFlickable"); });
        ASSERT_NE(flickable, nullptr);
        const QPointF inContent = target->mapToItem(flickable->property("contentItem").value<QQuickItem *>(), QPointF(0, 0));
        flickable->setProperty("contentY", std::max(0.0, inContent.y() - 120));
        EventLoop::runFor(50);
    }
    void screenshot(const QString &name)
    {
        if (const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
            view->grabWindow().save(QDir(dir).filePath(name));
    }
    // What the screen shows of the window (a compositor's doing included), beside its own picture.
    void screenPicture(QWindow *window, const QString &name)
    {
        if (const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            const QRect frame = window->geometry();
            window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(QDir(dir).filePath(name));
        }
    }
    // Light and dark pictures, "<name>-light.png" and "<name>-dark.png"; the light appearance after.
    void screenshots(const QString &name)
    {
        if (qEnvironmentVariableIsEmpty("PARLUNE_SCREENSHOT_DIR"))
            return;
        for (const bool dark : {false, true}) {
            QuickViewHost::setDark(dark);
            EventLoop::runFor(300);
            screenshot(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
            screenPicture(view.get(), name + (dark ? QStringLiteral("-dark-screen.png") : QStringLiteral("-light-screen.png")));
        }
        QuickViewHost::setDark(false);
    }
    void signIn() { ASSERT_TRUE(AuthSession::shared().signIn(QStringLiteral("ada@example.org"))); }

    // The item with the keys; none while another window has the focus. Tests that hold no lock may
    // map a window on this display at any moment and take it.
    QQuickItem *holder() const { return view->activeFocusItem(); }
    bool activate()
    {
        if (!view->isActive())
            view->requestActivate();
        return EventLoop::runUntil([&] { return view->isActive(); }, 10000);
    }
    // Waits until `done` holds with the window active, taking the focus back whenever a window
    // mapped meanwhile took it.
    bool settles(const std::function<bool()> &done, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (!activate())
                return false;
            if (EventLoop::runUntil([&] { return !view->isActive() || done(); }, int(deadline.remainingTime()))
                && view->isActive())
                return true;
        }
        return false;
    }
    // A key, sent until `done` holds with the window active. When a window mapped meanwhile took the
    // focus, the key went either to it or, before it, to this window: once this window has the focus
    // back the key is sent again only if `done` still does not hold, so it never acts twice.
    bool pressUntil(const char *key, const std::function<bool()> &done)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!activate() || !xdotool({QStringLiteral("key"), QLatin1String(key)}))
                return false;
            if (!EventLoop::runUntil([&] { return !view->isActive() || done(); }, 10000))
                return false;
            if (view->isActive())
                return true;
            if (activate() && EventLoop::runUntil(done, 1000))
                return true;
        }
        return false;
    }
    // One key that moves the keys on to another item.
    bool step(const char *key)
    {
        QQuickItem *before = nullptr;
        if (!settles([&] { return (before = holder()) != nullptr; }))
            return false;
        return pressUntil(key, [&] { return holder() && holder() != before; });
    }
    QColor rowFill(const QString &name) const
    {
        return QuickViewHost::find(item(name), QStringLiteral("rowBackground"))->property("color").value<QColor>();
    }

    NotchModel model;
    std::unique_ptr<QQuickView> view;
    QQuickItem *dashboard = nullptr;
};

// Runs first: the process starts signed out.
TEST_F(DashboardDesktop, SignedOutShowsOnlyTheSignInFormAndSigningInShowsTheTabs)
{
    ASSERT_FALSE(AuthSession::shared().isSignedIn());
    showNotch();
    screenshot(QStringLiteral("dashboard-signed-out.png"));
    EXPECT_TRUE(shown(item(QStringLiteral("signInForm"))));
    EXPECT_FALSE(item(QStringLiteral("signedIn"))->isVisible());
    // At most 460 wide, centred.
    QQuickItem *form = item(QStringLiteral("signInForm"));
    EXPECT_LE(form->width(), 460);
    const QRectF onPage = form->mapRectToItem(dashboard, QRectF(0, 0, form->width(), form->height()));
    EXPECT_NEAR(onPage.center().x(), dashboard->width() / 2, 1);

    // Made while signed out: not applied, then or later.
    DashboardNav::shared().setRequestedTab(DashboardTab::Settings);
    signIn();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(item(QStringLiteral("sidebar"))); }));
    EXPECT_FALSE(item(QStringLiteral("signedOut"))->isVisible());
    EXPECT_EQ(selection(), QStringLiteral("home"));
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->objectName(), QStringLiteral("homeTab"));
    EXPECT_EQ(DashboardNav::shared().requestedTab(), DashboardTab::Settings);
}

TEST_F(DashboardDesktop, ClicksOnTheSidebarSwitchPagesAndRequestsSelectTheirTab)
{
    signIn();
    showNotch();
    struct {
        const char *tab;
        const char *file;  // the page's file
        const char *title; // what its empty state says while the file is not in the build
    } rows[] = {{"tasks", "ClipboardTab.qml", "Clipboard"},       {"dictations", "DictationsTab.qml", "Dictations"},
                {"conversations", "ConversationsTab.qml", "Conversations"}, {"memory", "MemoryTab.qml", "Memory"},
                {"skills", "SkillsTab.qml", "Skills"},          {"me", "MeTab.qml", "Profile"},
                {"settings", "SettingsTab.qml", "Settings"},    {"home", "HomeTab.qml", "Home"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tab);
        QQuickItem *sidebarRow = item(QStringLiteral("sidebar_") + QLatin1String(row.tab));
        ASSERT_NE(sidebarRow, nullptr);
        ASSERT_TRUE(click(sidebarRow));
        ASSERT_TRUE(EventLoop::runUntil([&] { return selection() == QLatin1String(row.tab); }));
        ASSERT_TRUE(EventLoop::runUntil([&] { return page() != nullptr; }));
        const QString source = item(QStringLiteral("page"))->property("source").toUrl().toString();
        if (source.endsWith(QStringLiteral("/EmptyTab.qml")))
            EXPECT_EQ(QuickViewHost::find(page(), QStringLiteral("title"))->property("leading").toString(), QLatin1String(row.title));
        else
            EXPECT_TRUE(source.endsWith(QLatin1Char('/') + QLatin1String(row.file))) << source.toStdString();
        EXPECT_EQ(rowFill(QStringLiteral("sidebar_") + QLatin1String(row.tab)).rgba(), BrenvollStyle().bone().rgba());
    }

    // Requests: memory and skills have rows of their own; profiles opens the profile tab.
    DashboardNav::shared().setRequestedTab(DashboardTab::Memory);
    EXPECT_EQ(selection(), QStringLiteral("memory"));
    EXPECT_EQ(DashboardNav::shared().requestedTab(), std::nullopt);
    DashboardNav::shared().setRequestedTab(DashboardTab::Profiles);
    EXPECT_EQ(selection(), QStringLiteral("me"));
    DashboardNav::shared().setRequestedTab(DashboardTab::Skills);
    EXPECT_EQ(selection(), QStringLiteral("skills"));
    EXPECT_EQ(rowFill(QStringLiteral("sidebar_skills")).rgba(), BrenvollStyle().bone().rgba());
    DashboardNav::shared().setRequestedTab(DashboardTab::Tasks);
    EXPECT_EQ(selection(), QStringLiteral("tasks"));
}

// Without the mouse: Ctrl+Tab and Ctrl+Page Down go to the next tab, Ctrl+Shift+Tab and
// Ctrl+Page Up to the one before, round the ends, each with its page.
TEST_F(DashboardDesktop, TheKeyboardMovesBetweenTheTabs)
{
    signIn();
    showNotch();
    shell()->setProperty("selection", QStringLiteral("home"));
    const struct {
        const char *keys;
        const char *tab;
    } steps[] = {{"ctrl+Tab", "tasks"}, {"ctrl+Next", "dictations"}, {"ctrl+shift+ISO_Left_Tab", "tasks"},
                 {"ctrl+Prior", "home"}, {"ctrl+Prior", "settings"}, {"ctrl+Tab", "home"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.keys);
        ASSERT_TRUE(pressUntil(step.keys, [&] { return selection() == QLatin1String(step.tab); })) << selection().toStdString();
        EXPECT_EQ(rowFill(QStringLiteral("sidebar_") + QLatin1String(step.tab)).rgba(), BrenvollStyle().bone().rgba());
        EXPECT_TRUE(EventLoop::runUntil([&] { return page() != nullptr; }));
    }
}

// By the keyboard alone: Tab goes down the sidebar, each entry showing a ring while it has the
// keys, Shift+Tab goes back, Return opens the entry's page, and Tab goes on into the page, where
// Space picks an option; after a click no ring shows.
TEST_F(DashboardDesktop, TabReachesTheSidebarAndTheSettingsWithARingAndSpaceOrReturnPresses)
{
    signIn();
    showNotch();
    shell()->setProperty("selection", QStringLiteral("home"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return page() != nullptr; }));
    // Whether the ring's colour is drawn at its left edge and at its foot, where the panel would
    // hide it if the page were not scrolled far enough.
    auto ringDrawn = [&](QQuickItem *control) {
        QQuickItem *ring = QuickViewHost::find(control, QStringLiteral("focusRing"));
        if (!ring || !ring->isVisible())
            return false;
        const QColor accent = ring->property("border").value<QObject *>()->property("color").value<QColor>();
        const QImage frame = view->grabWindow();
        auto drawnAt = [&](QPointF at) {
            const QColor drawn = frame.pixelColor((ring->mapToScene(at) * frame.devicePixelRatio()).toPoint());
            return std::abs(drawn.red() - accent.red()) + std::abs(drawn.green() - accent.green())
                + std::abs(drawn.blue() - accent.blue()) < 60;
        };
        return drawnAt(QPointF(1, ring->height() / 2)) && drawnAt(QPointF(ring->width() / 2, ring->height() - 1.2));
    };
    auto tabTo = [&](QQuickItem *control) {
        for (int count = 0; count < 40 && holder() != control; ++count) {
            if (!step("Tab"))
                return false;
        }
        return holder() == control;
    };

    const QStringList order = {QStringLiteral("home"),   QStringLiteral("tasks"), QStringLiteral("dictations"),
                               QStringLiteral("conversations"), QStringLiteral("memory"), QStringLiteral("skills"),
                               QStringLiteral("me"),     QStringLiteral("settings")};
    for (const QString &tab : order)
        EXPECT_FALSE(ringDrawn(item(QStringLiteral("sidebar_") + tab))) << tab.toStdString() << " has a ring before any Tab";
    for (const QString &tab : order) {
        SCOPED_TRACE(tab.toStdString());
        QQuickItem *row = item(QStringLiteral("sidebar_") + tab);
        ASSERT_TRUE(step("Tab")) << "Tab moved nothing";
        ASSERT_EQ(holder(), row) << "the keys went to " << (holder() ? holder()->objectName().toStdString() : "nothing");
        EXPECT_TRUE(settles([&] { return ringDrawn(row); })) << "no ring drawn";
        EXPECT_EQ(selection(), QStringLiteral("home")) << "Tab changed the tab";
    }
    // Shift+Tab goes back one entry, and Tab forward again.
    ASSERT_TRUE(step("shift+ISO_Left_Tab"));
    ASSERT_EQ(holder(), item(QStringLiteral("sidebar_me")));
    EXPECT_FALSE(ringDrawn(item(QStringLiteral("sidebar_settings"))));
    ASSERT_TRUE(step("Tab"));
    ASSERT_EQ(holder(), item(QStringLiteral("sidebar_settings")));

    // Return opens the settings page, the entry keeping the keys.
    ASSERT_TRUE(pressUntil("Return", [&] { return selection() == QStringLiteral("settings") && page() != nullptr; }))
        << "Return opened nothing";
    EXPECT_EQ(page()->objectName(), QStringLiteral("settingsTab"));
    EXPECT_EQ(holder(), item(QStringLiteral("sidebar_settings")));

    // The page's first stop: the first activation-key card.
    ASSERT_TRUE(step("Tab"));
    ASSERT_TRUE(holder() && holder()->objectName().startsWith(QStringLiteral("card_")))
        << "the keys went to " << (holder() ? holder()->objectName().toStdString() : "nothing");
    EXPECT_TRUE(settles([&] { return ringDrawn(holder()); })) << "no ring drawn on the card";

    // Down the page to the stealth card's last option, which is scrolled into view with its ring;
    // Space picks it.
    QQuickItem *card = QuickViewHost::find(page(), QStringLiteral("stealthModeCard"));
    ASSERT_NE(card, nullptr);
    QQuickItem *alwaysOff = QuickViewHost::find(card, QStringLiteral("option_alwaysOff"));
    ASSERT_NE(alwaysOff, nullptr);
    ASSERT_TRUE(tabTo(alwaysOff)) << "Tab never reached the option; the keys are on "
                                  << (holder() ? holder()->objectName().toStdString() : "nothing");
    EXPECT_TRUE(settles([&] { return ringDrawn(alwaysOff); })) << "no ring drawn, or not in view";
    screenshot(QStringLiteral("dashboard-keys-settings.png"));
    QObject *settings = card->property("model").value<QObject *>();
    ASSERT_NE(settings, nullptr);
    const QString was = settings->property("stealthMode").toString();
    ASSERT_NE(was, QStringLiteral("alwaysOff"));
    EXPECT_TRUE(pressUntil("space", [&] { return settings->property("stealthMode").toString() == QStringLiteral("alwaysOff"); }))
        << "Space picked nothing";
    // Return picks the one before it.
    QQuickItem *alwaysOn = QuickViewHost::find(card, QStringLiteral("option_alwaysOn"));
    ASSERT_TRUE(step("shift+ISO_Left_Tab"));
    ASSERT_EQ(holder(), alwaysOn);
    EXPECT_TRUE(pressUntil("Return", [&] { return settings->property("stealthMode").toString() == QStringLiteral("alwaysOn"); }))
        << "Return picked nothing";
    settings->setProperty("stealthMode", was);

    // A click moves no ring: the entry clicked shows none.
    ASSERT_TRUE(click(item(QStringLiteral("sidebar_home"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return selection() == QStringLiteral("home"); }, 5000));
    EventLoop::runFor(100);
    EXPECT_FALSE(ringDrawn(item(QStringLiteral("sidebar_home"))));
}

TEST_F(DashboardDesktop, EveryPageSpeaksOfThisDesktopAndStealthSaysCapturesShowThePill)
{
    // One pasted text, and one chat whose answer came in three bubbles: counts a user reads.
    const QList<ClipboardEntry> pasted = ClipboardHistory::shared().entries();
    const auto restore = qScopeGuard([pasted] { ClipboardHistory::shared().setEntries(pasted); });
    ClipboardHistory::shared().setEntries({});
    ClipboardHistory::shared().record(QStringLiteral("pasted once"), QStringLiteral("dictation"));
    QTemporaryDir dir;
    ConversationStore store(dir.filePath(QStringLiteral("conversations.json")), &Clock::system());
    store.startNew();
    for (const char *text : {"one?", "a", "b", "c"}) {
        const auto role = QByteArray(text).endsWith('?') ? ChatMessage::Role::User : ChatMessage::Role::Assistant;
        store.append(ChatMessage::make(role, QString::fromUtf8(text), QDateTime::currentDateTimeUtc()));
    }
    TaskSupervisor::shared().conversationStore = &store;
    const auto unset = qScopeGuard([] { TaskSupervisor::shared().conversationStore = nullptr; });
    signIn();
    showNotch();
    QStringList seen;
    for (const char *tab : {"home", "tasks", "dictations", "conversations", "memory", "skills", "me", "settings"}) {
        DashboardNav::shared().setRequestedTab(dashboardTabFromString(QLatin1String(tab)));
        ASSERT_TRUE(EventLoop::runUntil([&] { return page() != nullptr && selection() == QLatin1String(tab); }));
        EventLoop::runFor(150);
        seen.append(QuickViewHost::visibleTexts(view->contentItem()));
    }
    QStringList foreign = foreignWords(seen);
    for (const QString &text : seen) {
        for (const char *word : {"None of it is uploaded", "invisible to screen recordings"}) {
            if (text.contains(QString::fromUtf8(word)))
                foreign.append(text);
        }
    }
    EXPECT_EQ(foreign, QStringList());
    // A question and an answer in three bubbles: four messages, as the conversation shows them.
    EXPECT_TRUE(seen.contains(QStringLiteral("4 MSG"))) << seen.filter(QStringLiteral("MSG")).join(u'|').toStdString();
    // The settings page says plainly that captures include the pill, and where chats go.
    EXPECT_FALSE(seen.filter(QStringLiteral("always include the Parlune pill")).isEmpty());
    EXPECT_FALSE(seen.filter(QStringLiteral("sends your message")).isEmpty());
}

TEST_F(DashboardDesktop, HomeRowsShowThisDesktopsKeysAndChatAndDictationLightUpTogether)
{
    signIn();
    showNotch();
    ASSERT_EQ(page()->objectName(), QStringLiteral("homeTab"));
    const auto fill = [&](const char *row) {
        return QuickViewHost::find(page(), QStringLiteral("row_") + QLatin1String(row))->property("isSelected").toBool();
    };
    const auto badge = [&](const char *row, const char *which) {
        QQuickItem *found = QuickViewHost::find(QuickViewHost::find(page(), QStringLiteral("row_") + QLatin1String(row)), QLatin1String(which));
        return found ? found->property("text").toString() : QString();
    };
    EXPECT_TRUE(fill("chat"));
    EXPECT_TRUE(fill("dictate"));
    EXPECT_FALSE(fill("aiResponse"));
    EXPECT_EQ(badge("chat", "key"), HomeKeysModel::badge(ParluneKeySlot::Fn));
    EXPECT_EQ(badge("chat", "extraKey"), QStringLiteral("Super+Shift+Space"));
    EXPECT_EQ(badge("dictate", "trigger"), QStringLiteral("HOLD"));
    EXPECT_EQ(badge("dictate", "extraKey"), QStringLiteral("Ctrl+Alt"));
    EXPECT_EQ(badge("openDashboard", "key"), QStringLiteral("Right Alt"));
    EXPECT_EQ(badge("aiResponse", "key"), QStringLiteral("Left Ctrl"));

    // A click on the description selects the row as well.
    QQuickItem *description = QuickViewHost::find(QuickViewHost::find(page(), QStringLiteral("row_dictate")), QStringLiteral("description"));
    scrollTo(description);
    ASSERT_TRUE(click(description));
    EventLoop::runFor(100);
    EXPECT_TRUE(fill("chat"));
    EXPECT_TRUE(fill("dictate"));
    QQuickItem *openDashboard = QuickViewHost::find(page(), QStringLiteral("row_openDashboard"));
    scrollTo(openDashboard);
    ASSERT_TRUE(click(openDashboard));
    ASSERT_TRUE(EventLoop::runUntil([&] { return fill("openDashboard"); }));
    EXPECT_FALSE(fill("chat"));
    EXPECT_FALSE(fill("dictate"));
    EXPECT_FALSE(fill("aiResponse"));
}

// While accessibility is off the home tab says what answers miss, in words, above the keys, with
// the first run's Allow beside it; Allow turns it on and the line goes.
TEST_F(DashboardDesktop, TheHomeTabSaysWhatIsMissingWhileAccessibilityIsOffAndAllowsIt)
{
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    FakeAccessibilityTrust trust;
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        DashboardServices::shared().accessibility = nullptr;
    });
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    DashboardServices::shared().accessibility = &trust;
    signIn();
    showNotch();
    ASSERT_EQ(page()->objectName(), QStringLiteral("homeTab"));
    QQuickItem *notice = QuickViewHost::find(page(), QStringLiteral("accessibilityOff"));
    QQuickItem *allow = QuickViewHost::find(page(), QStringLiteral("allowAccessibility"));
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(allow, nullptr);
    EXPECT_TRUE(shown(notice));
    EXPECT_TRUE(shown(allow));
    const QString text = notice->property("text").toString();
    EXPECT_TRUE(text.contains(QStringLiteral("cannot read the text or the name of the program you work in"))) << text.toStdString();
    // No command to type: Allow does what it would.
    EXPECT_FALSE(text.contains(QStringLiteral("busctl")) || text.contains(QStringLiteral("run:"))) << text.toStdString();
    // Above the keys, inside the page's width.
    QQuickItem *keys = QuickViewHost::find(page(), QStringLiteral("keyPanel"));
    EXPECT_LE(notice->mapToItem(page(), QPointF(0, notice->height())).y(), keys->mapToItem(page(), QPointF(0, 0)).y());
    EXPECT_LE(allow->mapToItem(page(), QPointF(allow->width(), 0)).x(), page()->width());
    screenshot(QStringLiteral("home-accessibility-off.png"));

    ASSERT_TRUE(click(allow));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !notice->isVisible() && !allow->isVisible(); }));
    EXPECT_EQ(trust.requests, 1);
}

// Signed in, the home tab waits in the notch's window while the notch is closed: nothing in it
// may animate then, since every frame wakes the app; shown again, its highlighted key glows on.
TEST_F(DashboardDesktop, AHiddenDashboardRunsNoAnimation)
{
    AnimationFrames frames;
    signIn();
    showNotch();
    ASSERT_EQ(page()->objectName(), QStringLiteral("homeTab"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return frames.isRunning(); }));

    view->hide();
    EXPECT_TRUE(EventLoop::runUntil([&] { return !frames.isRunning(); }, 10000)) << frames.frames << " frames";

    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_TRUE(EventLoop::runUntil([&] { return frames.isRunning(); }));
}

// A home tab left open comes to rest: the highlighted key's band goes round a few times and
// stops, so the open dashboard wakes the app no more than its other tabs; picking another row
// shows its key the same way.
TEST_F(DashboardDesktop, AHomeTabLeftOpenComesToRest)
{
    AnimationFrames frames;
    signIn();
    showNotch();
    ASSERT_EQ(page()->objectName(), QStringLiteral("homeTab"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return frames.isRunning(); }));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !frames.isRunning(); }, 30000)) << "still animating after " << frames.frames << " frames";

    // The AI command's key was not lit: picking its row lights it, and it comes to rest again.
    QQuickItem *aiResponse = QuickViewHost::find(page(), QStringLiteral("row_aiResponse"));
    QQuickItem *cap = QuickViewHost::find(page(), QStringLiteral("keyCap_lctrl"));
    ASSERT_NE(cap, nullptr);
    ASSERT_FALSE(cap->property("selected").toBool());
    scrollTo(aiResponse);
    ASSERT_TRUE(click(aiResponse));
    ASSERT_TRUE(EventLoop::runUntil([&] { return cap->property("selected").toBool(); }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return frames.isRunning(); })) << "the picked key shows no band";
    EXPECT_TRUE(EventLoop::runUntil([&] { return !frames.isRunning(); }, 30000)) << "still animating after " << frames.frames << " frames";
}

// A closed dashboard holds no page (its models and lists go with it); opened again, it shows the
// tab that was selected, built afresh, also one a request picked while it was closed.
TEST_F(DashboardDesktop, AClosedDashboardLetsItsPageGoAndOpenedAgainShowsTheSelectedTab)
{
    signIn();
    showNotch();
    shell()->setProperty("selection", QStringLiteral("conversations"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return page() && page()->objectName() == QLatin1String("conversationsTab"); }))
        << (page() ? page()->objectName().toStdString() : "no page");
    QPointer<QQuickItem> before = page();

    model.setState(NotchState::Closed);
    // The page is deleted later, as the main loop does; this wait is no such loop.
    EXPECT_TRUE(EventLoop::runUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page() == nullptr && before.isNull();
    }, 10000));

    model.setState(NotchState::Open);
    ASSERT_TRUE(EventLoop::runUntil([&] { return page() != nullptr; }));
    EXPECT_EQ(page()->objectName(), QStringLiteral("conversationsTab"));
    EXPECT_EQ(selection(), QStringLiteral("conversations"));

    model.setState(NotchState::Closed);
    ASSERT_TRUE(EventLoop::runUntil([&] { return page() == nullptr; }, 10000));
    DashboardNav::shared().setRequestedTab(DashboardTab::Settings);
    EXPECT_EQ(page(), nullptr);
    model.setState(NotchState::Open);
    ASSERT_TRUE(EventLoop::runUntil([&] { return page() != nullptr; }));
    EXPECT_EQ(selection(), QStringLiteral("settings"));
    EXPECT_EQ(page()->objectName(), QStringLiteral("settingsTab"));
}

// The pill's hot key held by another program: the keys card names the chord and what to do.
TEST_F(DashboardDesktop, AHotKeyAnotherProgramHoldsIsNamedOnTheKeysCard)
{
    HotkeyRegistration::shared().setTakenChord(HotkeyRegistration::chordName(49, 0x300));
    auto clear = qScopeGuard([] { HotkeyRegistration::shared().setTakenChord(QString()); });
    signIn();
    showNotch();
    QQuickItem *notice = QuickViewHost::find(page(), QStringLiteral("hotkeyTaken"));
    ASSERT_TRUE(shown(notice));
    EXPECT_TRUE(notice->property("text").toString().startsWith(
        QStringLiteral("Super+Shift+Space is taken: another program holds it, most likely your desktop's own keyboard shortcuts")));
    // Inside the keys card, above the keyboard.
    const QRectF card = item(QStringLiteral("keyPanel"))->mapRectToScene(QRectF(0, 0, item(QStringLiteral("keyPanel"))->width(), item(QStringLiteral("keyPanel"))->height()));
    const QRectF line = notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height()));
    EXPECT_TRUE(card.contains(line));

    HotkeyRegistration::shared().setTakenChord(QString());
    EXPECT_TRUE(EventLoop::runUntil([&] { return !notice->isVisible(); }));
}

// What the desktop's shortcut service answered shows on the keys card while it is open: first
// the dialog it waits for, then the key it actually bound in place of the one Parlune asked for.
TEST_F(DashboardDesktop, TheKeysCardFollowsWhatTheDesktopBound)
{
    auto clear = qScopeGuard([] { DesktopShortcutStatus::shared().reset(); });
    signIn();
    showNotch();
    QQuickItem *advice = QuickViewHost::find(page(), QStringLiteral("desktopAdvice"));
    ASSERT_NE(advice, nullptr);
    DesktopShortcutStatus::shared().setAsking();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(advice); }));
    EXPECT_TRUE(advice->property("text").toString().contains(QStringLiteral("Confirm them in the dialog"))) << advice->property("text").toString().toStdString();

    DesktopShortcutStatus::shared().setBound({{KeyGesture::Dictation, QStringLiteral("Menu"), QStringLiteral("Ctrl+Alt+D")},
                                              {KeyGesture::Pill, QStringLiteral("LOGO+SHIFT+space"), QStringLiteral("Meta+Shift+Space")}});
    ASSERT_TRUE(EventLoop::runUntil([&] { return advice->property("text").toString().contains(QStringLiteral("Ctrl+Alt+D for dictation")); }));
    EXPECT_TRUE(advice->property("text").toString().contains(QStringLiteral("dictation is on Ctrl+Alt+D, not Menu")));
    const QRectF card = item(QStringLiteral("keyPanel"))->mapRectToScene(QRectF(0, 0, item(QStringLiteral("keyPanel"))->width(), item(QStringLiteral("keyPanel"))->height()));
    const QRectF line = advice->mapRectToScene(QRectF(0, 0, advice->width(), advice->height()));
    EXPECT_TRUE(card.contains(line));
    EXPECT_GT(advice->height(), 0);
}

// GNOME's own bindings take Super+Shift+Space: the keys card says so and no badge names it as the
// pill's key.
TEST_F(DashboardDesktop, TheKeysCardSaysWhichOfParlunesKeysTheDesktopKeeps)
{
    auto clear = qScopeGuard([] { DesktopShortcutStatus::shared().reset(); });
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "GNOME keeps the key" : "the key is free");
        DesktopShortcutStatus::shared().setDesktopBindings(
            kept ? QList<DesktopShortcutStatus::DesktopBinding>{{QStringLiteral("<Shift><Super>space"), QStringLiteral("Switch input source backward")}}
                 : QList<DesktopShortcutStatus::DesktopBinding>{{QStringLiteral("<Super>space"), QStringLiteral("Switch input source")}});
        signIn();
        showNotch();
        ASSERT_EQ(page()->objectName(), QStringLiteral("homeTab"));
        QQuickItem *advice = QuickViewHost::find(page(), QStringLiteral("desktopAdvice"));
        ASSERT_NE(advice, nullptr);
        const QString said = advice->property("text").toString();
        EXPECT_EQ(said.contains(QStringLiteral("Super+Shift+Space (\"Switch input source backward\"), so it does not reach the pill")), kept)
            << said.toStdString();
        if (kept) {
            ASSERT_TRUE(EventLoop::runUntil([&] { return shown(advice); }));
            const QRectF card = item(QStringLiteral("keyPanel"))->mapRectToScene(QRectF(0, 0, item(QStringLiteral("keyPanel"))->width(), item(QStringLiteral("keyPanel"))->height()));
            EXPECT_TRUE(card.contains(advice->mapRectToScene(QRectF(0, 0, advice->width(), advice->height()))));
        }
        // No badge on the page names the key the desktop keeps.
        const QQuickItem *naming = QuickViewHost::findIf(page(), [](QQuickItem *candidate) {
            return candidate->objectName() == QLatin1String("extraKey") && candidate->isVisible()
                && candidate->property("text").toString() == QLatin1String("Super+Shift+Space");
        });
        EXPECT_EQ(naming != nullptr, !kept);
        view.reset();
    }
}

// Return presses each button of the settings page that the keyboard moved to, as Space does:
// "Replay onboarding" replays it, each clearing button asks its question, whose focused button
// Return presses too.
TEST_F(DashboardDesktop, ReturnPressesEachSettingsButtonThatHasTheKeys)
{
    QTemporaryDir dir;
    ConversationStore store(dir.filePath(QStringLiteral("conversations.json")), &Clock::system());
    DashboardServices::shared().conversationStore = &store;
    int replays = 0;
    const auto replay = DashboardServices::shared().replayOnboarding;
    DashboardServices::shared().replayOnboarding = [&] { ++replays; };
    const auto restore = qScopeGuard([replay] { DashboardServices::shared().replayOnboarding = replay; });
    signIn();
    showNotch();
    shell()->setProperty("selection", QStringLiteral("settings"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return page() && page()->objectName() == QLatin1String("settingsTab"); }));
    const auto tabTo = [&](QQuickItem *control) {
        for (int count = 0; count < 60 && holder() != control; ++count) {
            if (!step("Tab"))
                return false;
        }
        return holder() == control;
    };
    const auto asks = [&](const char *question) {
        QQuickItem *message = item(QStringLiteral("confirmationMessage"));
        return shown(item(QStringLiteral("confirmationConfirm"))) && message
            && message->property("text").toString() == QLatin1String(question);
    };
    struct Case {
        const char *button;
        const char *question; // nullptr: replays the first run
    };
    for (const Case c : {Case{"replayOnboarding", nullptr}, Case{"clearConversations", "Delete every conversation?"},
                         Case{"clearMemory", "Clear durable memory.md?"}}) {
        SCOPED_TRACE(c.button);
        QQuickItem *button = QuickViewHost::find(page(), QLatin1String(c.button));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(tabTo(button)) << "Tab never reached it; the keys are on " << (holder() ? holder()->objectName().toStdString() : "nothing");
        const int before = replays;
        if (!c.question) {
            EXPECT_TRUE(pressUntil("Return", [&] { return replays == before + 1; })) << "Return pressed nothing";
            continue;
        }
        ASSERT_TRUE(pressUntil("Return", [&] { return asks(c.question); })) << "Return pressed nothing";
        // The question's Cancel has the keys: Return presses it and the keys come back.
        ASSERT_EQ(holder(), item(QStringLiteral("confirmationCancel")));
        ASSERT_TRUE(pressUntil("Return", [&] { return !shown(item(QStringLiteral("confirmationConfirm"))); }));
        EXPECT_TRUE(EventLoop::runUntil([&] { return holder() == button; })) << "the keys did not come back";
    }
    EXPECT_EQ(replays, 1);
}

TEST_F(DashboardDesktop, ClearingConversationsAsksFirstAndOnlyTheConfirmationClears)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("conversations.json"));
    ConversationStore store(file, &Clock::system());
    store.startNew();
    store.startNew();
    store.flushPendingSave();
    DashboardServices::shared().conversationStore = &store;
    signIn();
    showNotch();
    ASSERT_TRUE(click(item(QStringLiteral("sidebar_settings"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return page() && page()->objectName() == QLatin1String("settingsTab"); }));

    QQuickItem *clear = QuickViewHost::find(page(), QStringLiteral("clearConversations"));
    ASSERT_NE(clear, nullptr);
    QQuickItem *confirmation = nullptr;
    const auto answer = [&](const char *button) {
        scrollTo(clear);
        ASSERT_TRUE(click(clear));
        ASSERT_TRUE(EventLoop::runUntil([&] {
            confirmation = item(QStringLiteral("confirmationConfirm"));
            return shown(confirmation);
        }));
        EXPECT_EQ(item(QStringLiteral("confirmationMessage"))->property("text").toString(), QStringLiteral("Delete every conversation?"));
        EXPECT_EQ(confirmation->property("text").toString(), QStringLiteral("Delete"));
        screenshot(QStringLiteral("dashboard-settings-confirmation.png"));
        if (QLatin1String(button) == QLatin1String("Return"))
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        else
            ASSERT_TRUE(click(item(QLatin1String(button))));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !shown(item(QStringLiteral("confirmationConfirm"))); }));
    };

    answer("confirmationCancel");
    store.flushPendingSave();
    EXPECT_EQ(ConversationStore(file, &Clock::system()).conversations().size(), 2);

    // Return answers with the default button, Cancel.
    view->requestActivate();
    ASSERT_TRUE(EventLoop::runUntil([&] { return view->isActive(); }, 5000));
    answer("Return");
    EventLoop::runFor(200);
    store.flushPendingSave();
    EXPECT_EQ(store.conversations().size(), 2);
    EXPECT_EQ(ConversationStore(file, &Clock::system()).conversations().size(), 2);

    answer("confirmationConfirm");
    EXPECT_TRUE(store.conversations().isEmpty());
    store.flushPendingSave();
    EXPECT_TRUE(ConversationStore(file, &Clock::system()).conversations().isEmpty());
}

// The buttons of the warning before clearing read in both appearances: their labels stand out
// from their faces by at least 4.5:1, as drawn.
TEST_F(DashboardDesktop, TheClearingWarningsButtonsReadInBothAppearances)
{
    QTemporaryDir dir;
    ConversationStore store(dir.filePath(QStringLiteral("conversations.json")), &Clock::system());
    store.startNew();
    DashboardServices::shared().conversationStore = &store;
    signIn();

    const auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const auto contrast = [&](const QColor &a, const QColor &b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // The colour most of the rectangle shows, and the one that stands out most from it.
    const auto faceAndStrongest = [&](const QImage &frame, const QRect &inside) {
        QHash<QRgb, int> counts;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                ++counts[frame.pixel(x, y)];
        QRgb face = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                face = it.key();
            }
        }
        QColor strongest(face);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (contrast(QColor(it.key()), QColor(face)) > contrast(strongest, QColor(face)))
                strongest = QColor(it.key());
        }
        return std::pair{QColor(face), strongest};
    };
    // Opened in each appearance, as the app starts in it.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QuickViewHost::setDark(dark);
        showNotch();
        ASSERT_TRUE(click(item(QStringLiteral("sidebar_settings"))));
        ASSERT_TRUE(EventLoop::runUntil([&] { return page() && page()->objectName() == QLatin1String("settingsTab"); }));
        QQuickItem *clear = QuickViewHost::find(page(), QStringLiteral("clearConversations"));
        ASSERT_NE(clear, nullptr);
        scrollTo(clear);
        ASSERT_TRUE(click(clear));
        QObject *dialog = nullptr;
        ASSERT_TRUE(EventLoop::runUntil([&] {
            dialog = view->contentItem()->findChild<QObject *>(QStringLiteral("confirmation"));
            return dialog && dialog->property("opened").toBool() && shown(item(QStringLiteral("confirmationConfirm")));
        }));
        const QImage frame = view->grabWindow();
        // The card's paper, beside the buttons.
        QQuickItem *message = item(QStringLiteral("confirmationDetail"));
        const QRect besideText = message->mapRectToScene(QRectF(0, message->height() + 2, 12, 6)).toAlignedRect();
        const QColor card = faceAndStrongest(frame, besideText).first;
        for (const char *name : {"confirmationCancel", "confirmationConfirm"}) {
            QQuickItem *button = item(QLatin1String(name));
            ASSERT_NE(button, nullptr);
            const QRect inside = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toAlignedRect().adjusted(3, 3, -3, -3);
            const auto [face, label] = faceAndStrongest(frame, inside);
            EXPECT_GE(contrast(face, label), 4.5) << name;
            // Its label reads against the card as well: a face the card's opposite would glare.
            EXPECT_GE(contrast(card, label), 4.5) << name << " label " << label.name().toStdString() << " card " << card.name().toStdString();
        }
        screenshot(QStringLiteral("dashboard-settings-confirmation-") + (dark ? QStringLiteral("dark.png") : QStringLiteral("light.png")));
        screenPicture(view.get(), QStringLiteral("dashboard-settings-confirmation-") + (dark ? QStringLiteral("dark-screen.png") : QStringLiteral("light-screen.png")));
        ASSERT_TRUE(click(item(QStringLiteral("confirmationCancel"))));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !shown(item(QStringLiteral("confirmationConfirm"))); }));
        view.reset();
    }
    QuickViewHost::setDark(false);
    EXPECT_EQ(store.conversations().size(), 1);
}

// The conversation's trash sits far from the notch's close button, and a deletion from it can be
// undone: the chat comes back to the list and into the file.
TEST_F(DashboardDesktop, TheTrashIsFarFromTheCloseButtonAndUndoBringsTheChatBackIntoTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("conversations.json"));
    ConversationStore store(file, &Clock::system());
    const QUuid kept = store.startNew();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Keep me"), QDateTime::currentDateTimeUtc()));
    store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Kept."), QDateTime::currentDateTimeUtc()));
    store.flushPendingSave();
    // The tab reads the store the agent's supervisor shares with the pill.
    TaskSupervisor::shared().conversationStore = &store;
    const auto unset = qScopeGuard([] { TaskSupervisor::shared().conversationStore = nullptr; });
    const auto onDisk = [&] {
        store.flushPendingSave();
        return ConversationStore(file, &Clock::system()).conversation(kept);
    };
    signIn();
    showNotch();
    ASSERT_TRUE(click(item(QStringLiteral("sidebar_conversations"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(item(QStringLiteral("conversationRow"))); }));
    ASSERT_TRUE(click(item(QStringLiteral("conversationRow"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(item(QStringLiteral("deleteConversationHit"))); }));
    screenshots(QStringLiteral("dashboard-conversation-detail"));

    const auto sceneRect = [](QQuickItem *target) {
        return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    };
    const QRectF trash = sceneRect(item(QStringLiteral("deleteConversationHit")));
    const QRectF close = sceneRect(item(QStringLiteral("closeButton")));
    // Far apart where the two hit areas come closest: not in the close button's corner.
    const qreal dx = std::max({0.0, close.left() - trash.right(), trash.left() - close.right()});
    const qreal dy = std::max({0.0, close.top() - trash.bottom(), trash.top() - close.bottom()});
    EXPECT_GE(std::hypot(dx, dy), 100.0) << "trash " << trash.x() << "," << trash.y() << " close " << close.x() << "," << close.y();

    // A click that just misses the close button towards the page deletes nothing.
    const QPoint miss = view->mapToGlobal(QPointF(close.left() - 6, close.center().y())).toPoint();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(miss.x()), QString::number(miss.y())}));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EventLoop::runFor(200);
    EXPECT_EQ(store.conversations().size(), 1);

    // The trash deletes at once, from the file too, and offers it back.
    ASSERT_TRUE(click(item(QStringLiteral("deleteConversationHit"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(item(QStringLiteral("undoButton"))); }));
    EXPECT_FALSE(shown(item(QStringLiteral("conversationRow"))));
    EXPECT_EQ(item(QStringLiteral("undoText"))->property("text").toString(), QStringLiteral("Conversation deleted"));
    EXPECT_FALSE(onDisk().has_value());
    screenshots(QStringLiteral("dashboard-conversation-undo"));

    ASSERT_TRUE(click(item(QStringLiteral("undoButton"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(item(QStringLiteral("conversationRow"))); }));
    EXPECT_FALSE(shown(item(QStringLiteral("undoOffer"))));
    const std::optional<Conversation> back = onDisk();
    ASSERT_TRUE(back.has_value()) << "the file does not hold the chat again";
    ASSERT_EQ(back->messages.size(), 2);
    EXPECT_EQ(back->messages.first().text, QStringLiteral("Keep me"));
}

// Escape in a conversation goes back to the list; the dashboard stays, with the keys. The next
// Escape closes it.
TEST_F(DashboardDesktop, EscapeInAConversationGoesBackToTheListAndTheDashboardStays)
{
    QTemporaryDir dir;
    ConversationStore store(dir.filePath(QStringLiteral("conversations.json")), &Clock::system());
    store.startNew();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Read me"), QDateTime::currentDateTimeUtc()));
    TaskSupervisor::shared().conversationStore = &store;
    const auto unset = qScopeGuard([] { TaskSupervisor::shared().conversationStore = nullptr; });
    signIn();
    // The notch's own window, which takes Escape.
    static X11WindowStackWatcher stack;
    WindowStackWatcher::install(&stack);
    FakePointerSource pointer;
    pointer.at = QPoint(640, 400);
    PointerTracker tracker(&pointer);
    X11PanelWindowSystem panels;
    NotchWindowController notch(NotchWindowController::Services{&tracker, {}});
    notch.install(nullptr, &panels);
    QQuickView *panel = notch.panel();
    const auto inPanel = [&](const char *name) { return QuickViewHost::find(panel->contentItem(), QString::fromLatin1(name)); };
    notch.toggle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return panel->isExposed() && panels.activeWindow() == panel->winId(); }));
    DashboardNav::shared().setRequestedTab(DashboardTab::Conversations);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(inPanel("conversationRow")); }));
    // By the keys: Tab to the row, Return opens it.
    QQuickItem *row = inPanel("conversationRow");
    const auto rowHasKeys = [&] {
        for (QQuickItem *at = panel->activeFocusItem(); at; at = at->parentItem()) {
            if (at == row)
                return true;
        }
        return false;
    };
    for (int count = 0; count < 20 && !rowHasKeys(); ++count) {
        QQuickItem *before = panel->activeFocusItem();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return panel->activeFocusItem() != before; }));
    }
    ASSERT_TRUE(rowHasKeys());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(inPanel("conversationDetail")); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(inPanel("conversationList")); }));
    EXPECT_FALSE(shown(inPanel("conversationDetail")));
    EventLoop::runFor(200);
    EXPECT_TRUE(notch.model().isOpen());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panels.activeWindow(), panel->winId()) << "the keys left the dashboard";

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !notch.model().isOpen(); }));
}

// The conversation reads as the pill draws it: bold, code and links drawn, no Markdown mark left,
// in its bubbles and its titles; its count is of the bubbles shown.
TEST_F(DashboardDesktop, AConversationReadsAsThePillDrawsItAndCountsItsBubbles)
{
    QTemporaryDir dir;
    ConversationStore store(dir.filePath(QStringLiteral("conversations.json")), &Clock::system());
    const QUuid id = store.startNew();
    const QStringList texts{QStringLiteral("How do I sort lines?"),
                            QStringLiteral("Here is a **quick** way: `sort -u file`."),
                            QStringLiteral("See [the docs](https://example.org/sort) for *every* option."),
                            QStringLiteral("```\nsort -r file\n```"),
                            QStringLiteral("That sorts in reverse."),
                            QStringLiteral("Thanks!"),
                            QStringLiteral("You're **welcome**.")};
    for (int i = 0; i < texts.size(); ++i)
        store.append(ChatMessage::make(i == 0 || i == 5 ? ChatMessage::Role::User : ChatMessage::Role::Assistant, texts[i],
                                       QDateTime::currentDateTimeUtc()));
    store.setTitle(QStringLiteral("## Sorting lines Here is a **quick** way, `sort -u` and [the docs](https://e.org/s)"), id);
    TaskSupervisor::shared().conversationStore = &store;
    const auto unset = qScopeGuard([] { TaskSupervisor::shared().conversationStore = nullptr; });
    const auto marks = [](const QString &text) {
        QStringList found;
        for (const char *mark : {"**", "`", "](", "[the", "##", "*every*"}) {
            if (text.contains(QLatin1String(mark)))
                found.append(QLatin1String(mark));
        }
        return found;
    };
    const QString title = QStringLiteral("Sorting lines Here is a quick way, sort -u and the docs");
    signIn();
    showNotch();
    ASSERT_TRUE(click(item(QStringLiteral("sidebar_conversations"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(item(QStringLiteral("conversationRow"))); }));
    QQuickItem *row = item(QStringLiteral("conversationRow"));
    EXPECT_EQ(QuickViewHost::find(row, QStringLiteral("title"))->property("text").toString(), title);
    screenshots(QStringLiteral("dashboard-conversations-markdown-list"));
    ASSERT_TRUE(click(row));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(item(QStringLiteral("conversationDetail"))); }));
    EXPECT_EQ(item(QStringLiteral("detailTitle"))->property("text").toString(), title);

    QList<QQuickItem *> bubbles;
    QuickViewHost::findIf(page(), [&](QQuickItem *candidate) {
        if (candidate->isVisible() && (candidate->objectName() == QLatin1String("userBubble") || candidate->objectName() == QLatin1String("assistantBubble")))
            bubbles.append(candidate);
        return false;
    });
    ASSERT_EQ(bubbles.size(), texts.size());
    QStringList drawn;
    bool boldQuick = false;
    QString link;
    for (QQuickItem *bubble : std::as_const(bubbles)) {
        QQuickItem *text = QuickViewHost::find(bubble, QStringLiteral("messageText"));
        QTextDocument *document = text->property("textDocument").value<QQuickTextDocument *>()->textDocument();
        drawn.append(document->toPlainText());
        EXPECT_TRUE(marks(drawn.last()).isEmpty()) << marks(drawn.last()).join(u' ').toStdString() << " in " << drawn.last().toStdString();
        if (const QTextCursor quick = document->find(QStringLiteral("quick")); !quick.isNull())
            boldQuick = quick.charFormat().fontWeight() >= QFont::Bold;
        if (const QTextCursor docs = document->find(QStringLiteral("the docs")); !docs.isNull())
            link = docs.charFormat().anchorHref();
    }
    EXPECT_EQ(drawn.at(1), QStringLiteral("Here is a quick way: sort -u file."));
    EXPECT_EQ(drawn.at(3), QStringLiteral("sort -r file"));
    EXPECT_TRUE(boldQuick) << "bold is not drawn";
    EXPECT_EQ(link, QStringLiteral("https://example.org/sort"));
    const QString summary = item(QStringLiteral("detailSummary"))->property("text").toString();
    EXPECT_TRUE(summary.startsWith(QString::number(bubbles.size()) + QStringLiteral(" messages · "))) << summary.toStdString();
    screenshots(QStringLiteral("dashboard-conversations-markdown-detail"));
}

TEST_F(DashboardDesktop, ViewFullReportShowsThatTasksReport)
{
    // A finished task, as the supervisor stored it.
    QTemporaryDir dir;
    AgentTask task = AgentTask::make(QStringLiteral("Tidy Downloads"), QStringLiteral("tidy my downloads folder"),
                                     std::nullopt, std::nullopt, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    task.status = AgentTask::Status::Succeeded;
    task.result = QStringLiteral("Moved 12 files into Archive/2023.\n\n<b>not markup</b>");
    task.completedAt = task.startedAt.addSecs(30);
    {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        list.push_back(task);
        QFile file(dir.filePath(QStringLiteral("tasks.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(list.dump()));
    }
    TaskSupervisor::Options options;
    options.storageUrl = dir.filePath(QStringLiteral("tasks.json"));
    TaskSupervisor supervisor(options);
    ASSERT_TRUE(supervisor.task(task.id));
    DashboardServices::shared().tasks = &supervisor;
    ChatActions::setNotchOpener([] {});
    signIn();
    showNotch();

    // The link under the agent's answer.
    ChatActions().openTaskReport(task.idText());
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(item(QStringLiteral("reportText"))); }));
    EXPECT_EQ(selection(), QStringLiteral("tasks"));
    EXPECT_EQ(item(QStringLiteral("reportTitle"))->property("text").toString(), QStringLiteral("Tidy Downloads"));
    EXPECT_EQ(item(QStringLiteral("reportText"))->property("text").toString(), *task.result);
    EXPECT_EQ(item(QStringLiteral("reportText"))->property("textFormat").toInt(), 0 /* plain */);
    EXPECT_EQ(DashboardNav::shared().requestedTaskId(), std::nullopt);
    screenshot(QStringLiteral("dashboard-task-report.png"));
    // The sheet has the keys, not the page behind it.
    const auto inReport = [&] {
        for (QQuickItem *holder = view->activeFocusItem(); holder; holder = holder->parentItem()) {
            if (holder->inherits("QQuickPopupItem"))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(EventLoop::runUntil(inReport, 5000))
        << "the keys are on " << (view->activeFocusItem() ? view->activeFocusItem()->objectName().toStdString() : "nothing");

    // A clipboard request without a task shows no report.
    ASSERT_TRUE(click(item(QStringLiteral("sidebar_home")))); // a press outside the sheet
    ASSERT_TRUE(EventLoop::runUntil([&] { return !shown(item(QStringLiteral("reportText"))); }));
    DashboardNav::shared().setRequestedTab(DashboardTab::Home);
    DashboardNav::shared().setRequestedTab(DashboardTab::Tasks);
    EventLoop::runFor(200);
    EXPECT_FALSE(shown(item(QStringLiteral("reportText"))));

    ChatActions::setNotchOpener(nullptr);
    DashboardServices::shared().tasks = nullptr;
}

TEST_F(DashboardDesktop, InTheShortPanelHeadersAreCompactPaperReachesTheBottomAndDarkPanelsStaySubtle)
{
    const auto ofType = [](QQuickItem *root, const char *type) {
        return QuickViewHost::findIf(root, [type](QQuickItem *candidate) {
            return QString::fromLatin1(candidate->metaObject()->className()).startsWith(QLatin1String(type));
        });
    };
    signIn();
    QuickViewHost::setDark(true);
    showNotch();
    ASSERT_TRUE(click(item(QStringLiteral("sidebar_settings"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return page() && page()->objectName() == QLatin1String("settingsTab"); }));
    EventLoop::runFor(300);

    // The 44-pt head leaves the page's room to its entries in a 480-high panel.
    QQuickItem *header = ofType(page(), "TabHeader");
    ASSERT_NE(header, nullptr);
    EXPECT_LE(header->height(), 100.0);

    const QImage shot = view->grabWindow();
    screenshot(QStringLiteral("dashboard-settings-dark-short.png"));
    const QColor paper = BrenvollStyle().paper();
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 12;
    };
    // Paper to the bottom: the band under the pages, above the rounded edge.
    QQuickItem *silhouette = item(QStringLiteral("silhouette"));
    const QPointF bottom = silhouette->mapToScene(QPointF(silhouette->width() / 2, silhouette->height() - 6));
    EXPECT_TRUE(near(shot.pixelColor(bottom.toPoint()), paper)) << shot.pixelColor(bottom.toPoint()).name().toStdString();

    // A dark paper panel's top edge is lit only a little above its body.
    QQuickItem *panel = ofType(page(), "PanelSculpted");
    ASSERT_NE(panel, nullptr);
    const QPoint top = panel->mapToScene(QPointF(panel->width() / 2, 2)).toPoint();
    const QPoint body = panel->mapToScene(QPointF(10, panel->height() / 2)).toPoint(); // in the padding
    ASSERT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(top));
    EXPECT_LE(shot.pixelColor(top).lightness() - shot.pixelColor(body).lightness(), 20)
        << shot.pixelColor(top).name().toStdString() << " over " << shot.pixelColor(body).name().toStdString();
}

TEST_F(DashboardDesktop, SigningOutFromTheChipBringsBackTheFormAndTheSheetSignsInLocally)
{
    signIn();
    showNotch();
    QQuickItem *chip = QuickViewHost::find(page(), QStringLiteral("signedInChip"));
    ASSERT_TRUE(shown(chip));
    EXPECT_EQ(QuickViewHost::find(chip, QStringLiteral("email"))->property("text").toString(), QStringLiteral("ada@example.org"));
    // Signed in, but no token can be read (no keyring here): the chip says requests go out unsigned.
    QQuickItem *notice = QuickViewHost::find(chip, QStringLiteral("unsignedNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    const qreal narrow = chip->width();
    EXPECT_FALSE(EventLoop::await(AuthSession::shared().validAccessToken()));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(notice); }));
    EXPECT_EQ(notice->property("text").toString(), QStringLiteral("unsigned: keyring not answering"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return chip->width() >= narrow + notice->width(); })) << chip->width();
    ASSERT_TRUE(click(chip));
    QQuickItem *signOut = nullptr;
    ASSERT_TRUE(EventLoop::runUntil([&] {
        signOut = item(QStringLiteral("signOut"));
        return shown(signOut);
    }));
    ASSERT_TRUE(click(signOut));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(item(QStringLiteral("signInForm"))); }));
    EXPECT_FALSE(AuthSession::shared().isSignedIn());
    EXPECT_FALSE(item(QStringLiteral("signedIn"))->isVisible());
    view.reset();

    // Signed out, the chip offers the sheet; a bad address is refused, a provider signs in.
    auto host = QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    width: 520; height: 520
    color: BrenvollStyle.paper
    AuthStatusChip { objectName: "chip"; x: 20; y: 20 }
}
)"));
    ASSERT_TRUE(host->errors().isEmpty()) << host->errors().toStdString();
    ASSERT_TRUE(host->show());
    QQuickItem *unlock = host->item(QStringLiteral("signInButton"));
    ASSERT_TRUE(shown(unlock));
    ASSERT_TRUE(click(unlock));
    QQuickItem *field = nullptr;
    ASSERT_TRUE(EventLoop::runUntil([&] {
        field = QuickViewHost::find(host->view().contentItem(), QStringLiteral("emailField"));
        return shown(field) && field->hasActiveFocus();
    }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("not-an-address")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QQuickItem *error = nullptr;
    ASSERT_TRUE(EventLoop::runUntil([&] {
        error = QuickViewHost::find(host->view().contentItem(), QStringLiteral("sheetError"));
        return shown(error);
    }));
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("Enter a valid email."));
    EXPECT_FALSE(AuthSession::shared().isSignedIn());
    if (const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
        host->grabTo(QDir(dir).filePath(QStringLiteral("dashboard-sign-in-sheet.png")));
    ASSERT_TRUE(click(QuickViewHost::find(host->view().contentItem(), QStringLiteral("continueWithGoogle"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return AuthSession::shared().isSignedIn(); }));
    EXPECT_EQ(AuthSession::shared().email(), SignInSheetModel::googleAddress);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(host->item(QStringLiteral("signedInChip"))); }));
    EXPECT_FALSE(shown(QuickViewHost::find(host->view().contentItem(), QStringLiteral("emailField"))));
}

TEST_F(DashboardDesktop, AnEmptyStateWrapsItsMessageAt460AndEndsWithComingSoon)
{
    auto host = QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
EmptyTab {
    width: 900; height: 600
    title: "Nothing here"
    systemImage: "house"
    message: "A message long enough that it cannot stay on one line of four hundred and sixty points, so it has to wrap onto further lines, each centred."
}
)"));
    ASSERT_TRUE(host->errors().isEmpty()) << host->errors().toStdString();
    ASSERT_TRUE(host->show());
    QQuickItem *message = host->item(QStringLiteral("message"));
    QQuickItem *comingSoon = host->item(QStringLiteral("comingSoon"));
    ASSERT_NE(message, nullptr);
    ASSERT_NE(comingSoon, nullptr);
    EXPECT_LE(message->width(), 460);
    EXPECT_GT(message->property("lineCount").toInt(), 1);
    EXPECT_EQ(comingSoon->property("text").toString(), QStringLiteral("Coming soon"));
    EXPECT_EQ(comingSoon->property("color").value<QColor>().rgb(), BrenvollStyle().ink600().rgb());
    const QRectF messageRect = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
    const QRectF labelRect = comingSoon->mapRectToScene(QRectF(0, 0, comingSoon->width(), comingSoon->height()));
    EXPECT_GT(labelRect.top(), messageRect.bottom());
    // Centred on the page.
    EXPECT_NEAR(messageRect.center().x(), 450, 1);
    EXPECT_NEAR(labelRect.center().x(), 450, 1);
}

class DashboardLooks : public DashboardDesktop, public testing::WithParamInterface<bool> {};

TEST_P(DashboardLooks, HomeAndSettingsDrawOnTheirAppearancesPaper)
{
    QuickViewHost::setDark(GetParam());
    signIn();
    showNotch();
    const QString suffix = GetParam() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    EventLoop::runFor(300);
    screenshot(QStringLiteral("dashboard-home") + suffix);
    const QImage home = view->grabWindow();
    // The page's paper, right of the sidebar and below the header.
    EXPECT_EQ(home.pixelColor(600, 450 - 30).rgb(), BrenvollStyle().paper().rgb());
    // The statistics card, empty and then with one dictation.
    QQuickItem *stats = QuickViewHost::find(page(), QStringLiteral("dictationStatsCard"));
    ASSERT_NE(stats, nullptr);
    scrollTo(stats);
    if (WPMTracker::shared().entries().isEmpty()) {
        EXPECT_TRUE(shown(QuickViewHost::find(stats, QStringLiteral("emptyState"))));
        screenshot(QStringLiteral("dashboard-stats-empty") + suffix);
        WPMTracker::shared().record(QStringLiteral("thirty words ").repeated(15), 20);
    }
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(QuickViewHost::find(stats, QStringLiteral("tiles"))); }));
    EventLoop::runFor(100);
    screenshot(QStringLiteral("dashboard-stats") + suffix);
    ASSERT_TRUE(click(item(QStringLiteral("sidebar_settings"))));
    ASSERT_TRUE(EventLoop::runUntil([&] { return page() && page()->objectName() == QLatin1String("settingsTab"); }));
    EventLoop::runFor(300);
    screenshot(QStringLiteral("dashboard-settings") + suffix);
    // The header's title is drawn in ink.
    QQuickItem *title = QuickViewHost::find(page(), QStringLiteral("leadingPart"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("color").value<QColor>().rgb(), BrenvollStyle().ink900().rgb());
}

// Every text of the home and settings pages reads at 4.5:1 or more against what it is drawn on,
// in both appearances, the warning shown while accessibility is off included: measured on the
// pixels, the text's strongest ink against the most common colour of its box.
TEST_P(DashboardLooks, EveryTextOfHomeAndSettingsReadsAtFourAndAHalfToOne)
{
    FakeAccessibilityTrust trust;
    DashboardServices::shared().accessibility = &trust;
    const auto restore = qScopeGuard([] { DashboardServices::shared().accessibility = nullptr; });
    QuickViewHost::setDark(GetParam());
    signIn();
    showNotch();
    const auto luminance = [](QColor c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const auto contrast = [&](QColor a, QColor b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    QStringList faint;
    int measured = 0;
    for (const DashboardTab tab : {DashboardTab::Home, DashboardTab::Settings}) {
        DashboardNav::shared().setRequestedTab(tab);
        ASSERT_TRUE(EventLoop::runUntil([&] { return page() && selection() == toString(tab); }));
        EventLoop::runFor(300);
        QList<QQuickItem *> texts;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
            if (!at->isVisible() || at->opacity() == 0)
                return;
            if (at->inherits("QQuickText") && !at->property("text").toString().trimmed().isEmpty() && at->width() > 0)
                texts.append(at);
            for (QQuickItem *child : at->childItems())
                walk(child);
        };
        walk(page());
        // The keyboard's picture fades into the paper at its edges on purpose: its legends are
        // part of the picture, not texts to read.
        QQuickItem *keyboard = QuickViewHost::find(page(), QStringLiteral("keyboard"));
        texts.removeIf([&](QQuickItem *text) { return keyboard && keyboard->isAncestorOf(text); });
        ASSERT_FALSE(texts.isEmpty());
        for (QQuickItem *text : texts) {
            scrollTo(text);
            EventLoop::runFor(30);
            const QImage frame = view->grabWindow();
            const QRect box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toAlignedRect()
                                  .intersected(page()->mapRectToScene(QRectF(0, 0, page()->width(), page()->height())).toAlignedRect())
                                  .intersected(frame.rect());
            if (box.width() < 4 || box.height() < 4)
                continue;
            QHash<QRgb, int> counts;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    ++counts[frame.pixel(x, y) | 0xff000000];
            QRgb background = counts.constBegin().key();
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
                if (it.value() > counts.value(background))
                    background = it.key();
            double strongest = 1;
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
                strongest = std::max(strongest, contrast(QColor(it.key()), QColor(background)));
            ++measured;
            if (strongest < 4.5)
                faint << QStringLiteral("%1 \"%2\" %3:1 on %4").arg(toString(tab), text->property("text").toString().left(48))
                             .arg(strongest, 0, 'f', 2).arg(QColor(background).name());
        }
        screenshot(QStringLiteral("dashboard-contrast-") + toString(tab) + (GetParam() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
    }
    EXPECT_GT(measured, 20);
    EXPECT_EQ(faint, QStringList()) << faint.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Appearance, DashboardLooks, testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("Dark") : std::string("Light"); });

} // namespace

// Once the app has registered its faces, every text of the home and settings pages is drawn in
// one of them: the labels and headings that name no face take the text face (a bold heading is
// that face made bold), never the desktop's default sans.
TEST_F(DashboardDesktop, EveryTextOfHomeAndSettingsIsInABundledFace)
{
    const QFont before = QGuiApplication::font();
    const auto restore = qScopeGuard([before] {
        QFontDatabase::removeAllApplicationFonts();
        QGuiApplication::setFont(before);
    });
    ASSERT_GT(AppDelegate::registerBundledFonts(QString::fromUtf8(BuildConfig::resourcesDir)), 0);
    BrenvollStyle::useTextFaceByDefault();
    signIn();
    showNotch();
    const QStringList bundled = {QStringLiteral("Geist"), QStringLiteral("Departure Mono"), QStringLiteral("Fraunces")};
    for (const DashboardTab tab : {DashboardTab::Home, DashboardTab::Settings}) {
        DashboardNav::shared().setRequestedTab(tab);
        ASSERT_TRUE(EventLoop::runUntil([&] { return page() && selection() == toString(tab); }));
        EventLoop::runFor(150);
        QStringList strays;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
            if (!at->isVisible() || at->opacity() == 0)
                return;
            const bool text = at->inherits("QQuickText") || at->inherits("QQuickTextEdit") || at->inherits("QQuickTextInput");
            if (text && !at->property("text").toString().isEmpty()) {
                const QString family = QFontInfo(at->property("font").value<QFont>()).family();
                if (!bundled.contains(family))
                    strays << at->property("text").toString().left(40) + QStringLiteral(" → ") + family;
            }
            for (QQuickItem *child : at->childItems())
                walk(child);
        };
        walk(view->contentItem());
        EXPECT_EQ(strays, QStringList()) << toString(tab).toStdString();
    }
}

// The interview profile editor by keys alone: Tab goes from the name field through each text box
// and on to the buttons, typing no tab into a box; Shift+Tab goes back out of one. A sheet opened
// from the page (the delete warning, the file dialog of Import PDF) takes the keys, and once it
// closes they are back on the button that opened it instead of lost to the page.
TEST_F(DashboardDesktop, TheProfileEditorAndItsSheetsWorkByKeysAlone)
{
    signIn();
    showNotch();
    shell()->setProperty("selection", QStringLiteral("me"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return page() != nullptr; }));
    page()->setProperty("section", QStringLiteral("profiles"));
    auto name = [&] { return holder() ? holder()->objectName().toStdString() : std::string("nothing"); };
    auto inPopup = [](QQuickItem *item) {
        for (; item; item = item->parentItem()) {
            if (item->inherits("QQuickPopupItem"))
                return true;
        }
        return false;
    };

    QQuickItem *add = nullptr;
    ASSERT_TRUE(EventLoop::runUntil([&] {
        add = item(QStringLiteral("emptyAddButton"));
        if (!shown(add))
            add = item(QStringLiteral("addButton"));
        return shown(add);
    }, 5000));
    add->forceActiveFocus(Qt::TabFocusReason);
    QQuickItem *nameField = nullptr;
    ASSERT_TRUE(pressUntil("space", [&] { return shown(nameField = item(QStringLiteral("nameField"))); })) << "no new profile";
    nameField->forceActiveFocus(Qt::TabFocusReason);

    const QStringList fields = {QStringLiteral("resume"), QStringLiteral("jobDescription"), QStringLiteral("companyInfo"),
                                QStringLiteral("notes")};
    for (const QString &field : fields) {
        SCOPED_TRACE(field.toStdString());
        ASSERT_TRUE(step("Tab")) << "Tab moved nothing from " << name();
        EXPECT_EQ(holder(), item(QStringLiteral("importPdf-") + field)) << name();
        ASSERT_TRUE(step("Tab")) << "Tab moved nothing from " << name();
        ASSERT_EQ(holder(), item(QStringLiteral("text-") + field)) << name();
    }
    ASSERT_TRUE(step("Tab")) << "Tab stayed in the last text box";
    QQuickItem *deleteButton = item(QStringLiteral("deleteButton"));
    ASSERT_EQ(holder(), deleteButton) << name();
    for (const QString &field : fields)
        EXPECT_EQ(item(QStringLiteral("text-") + field)->property("text").toString(), QString()) << "typed into " << field.toStdString();
    ASSERT_TRUE(step("shift+ISO_Left_Tab"));
    ASSERT_EQ(holder(), item(QStringLiteral("text-notes"))) << name();
    ASSERT_TRUE(step("shift+ISO_Left_Tab")) << "Shift+Tab stayed in the text box";
    QQuickItem *importNotes = item(QStringLiteral("importPdf-notes"));
    ASSERT_EQ(holder(), importNotes) << name();

    // The file dialog takes the keys; Escape closes it and gives them back.
    ASSERT_TRUE(pressUntil("space", [&] { return inPopup(holder()); })) << "the file dialog has no keys: " << name();
    EXPECT_TRUE(pressUntil("Escape", [&] { return holder() == importNotes; })) << "the keys went to " << name();

    // The delete warning takes the keys on Cancel; Escape closes it and gives them back.
    deleteButton->forceActiveFocus(Qt::TabFocusReason);
    QQuickItem *cancel = nullptr;
    ASSERT_TRUE(pressUntil("space", [&] { return shown(cancel = item(QStringLiteral("cancelDeleteButton"))); }));
    EXPECT_TRUE(settles([&] { return holder() == cancel; })) << "the keys stayed on " << name();
    ASSERT_TRUE(pressUntil("Escape", [&] { return !shown(item(QStringLiteral("cancelDeleteButton"))); }));
    EXPECT_TRUE(settles([&] { return holder() == deleteButton; })) << "the keys went to " << name();

    // Deleted by keys alone, which leaves the store as it was.
    deleteButton->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pressUntil("space", [&] { return shown(cancel = item(QStringLiteral("cancelDeleteButton"))); }));
    cancel->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(step("Tab"));
    ASSERT_EQ(holder(), item(QStringLiteral("confirmDeleteButton"))) << name();
    EXPECT_TRUE(pressUntil("space", [&] { return !shown(item(QStringLiteral("nameField"))); })) << "the profile stayed";
}
