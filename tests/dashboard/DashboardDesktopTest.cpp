// The dashboard in the open notch, in a real window on the test desktop: the sign-in form while
// signed out, the sidebar switching pages under real clicks, navigation requests selecting their
// tab, the home tab's rows, and the settings page clearing conversations only once confirmed.
#include "app/account/AuthSession.h"
#include "dashboard/DashboardNav.h"
#include "dashboard/DashboardServices.h"
#include "dashboard/views/HomeKeysModel.h"
#include "dashboard/views/SignInSheetModel.h"
#include "dictation/WPMTracker.h"
#include "pill-ui/NotchModel.h"
#include "pill-ui/kit/BrenvollStyle.h"
#include "pill/ConversationStore.h"
#include "platform/Clock.h"
#include "support/EventLoop.h"
#include "support/PasteTarget.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    void signIn() { ASSERT_TRUE(AuthSession::shared().signIn(QStringLiteral("ada@example.org"))); }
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
    } rows[] = {{"tasks", "ClipboardTab.qml", "Clipboard"}, {"dictations", "DictationsTab.qml", "Dictations"},
                {"conversations", "ConversationsTab.qml", "Conversations"}, {"settings", "SettingsTab.qml", "Settings"},
                {"home", "HomeTab.qml", "Home"}};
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

    // Requests: memory opens the profile tab; skills has no sidebar row, so none is highlighted.
    DashboardNav::shared().setRequestedTab(DashboardTab::Memory);
    EXPECT_EQ(selection(), QStringLiteral("me"));
    EXPECT_EQ(DashboardNav::shared().requestedTab(), std::nullopt);
    DashboardNav::shared().setRequestedTab(DashboardTab::Skills);
    EXPECT_EQ(selection(), QStringLiteral("skills"));
    for (const char *tab : {"home", "tasks", "dictations", "conversations", "settings"})
        EXPECT_NE(rowFill(QStringLiteral("sidebar_") + QLatin1String(tab)).rgba(), BrenvollStyle().bone().rgba()) << tab;
    DashboardNav::shared().setRequestedTab(DashboardTab::Tasks);
    EXPECT_EQ(selection(), QStringLiteral("tasks"));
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
        ASSERT_TRUE(click(item(QLatin1String(button))));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !shown(item(QStringLiteral("confirmationConfirm"))); }));
    };

    answer("confirmationCancel");
    store.flushPendingSave();
    EXPECT_EQ(ConversationStore(file, &Clock::system()).conversations().size(), 2);

    answer("confirmationConfirm");
    EXPECT_TRUE(store.conversations().isEmpty());
    store.flushPendingSave();
    EXPECT_TRUE(ConversationStore(file, &Clock::system()).conversations().isEmpty());
}

TEST_F(DashboardDesktop, SigningOutFromTheChipBringsBackTheFormAndTheSheetSignsInLocally)
{
    signIn();
    showNotch();
    QQuickItem *chip = QuickViewHost::find(page(), QStringLiteral("signedInChip"));
    ASSERT_TRUE(shown(chip));
    EXPECT_EQ(QuickViewHost::find(chip, QStringLiteral("email"))->property("text").toString(), QStringLiteral("ada@example.org"));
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

INSTANTIATE_TEST_SUITE_P(Appearance, DashboardLooks, testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("Dark") : std::string("Light"); });

} // namespace
