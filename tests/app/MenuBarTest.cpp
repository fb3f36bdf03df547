#include "app/MenuBarController.h"
#include "pill-ui/NotchWindowController.h"
#include "pill/PillModel.h"
#include "pill/PillPresenter.h"
#include "platform/DesktopShortcutStatus.h"

#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"

#include <QMenu>
#include <QWindow>
#include <QPainter>
#include <QScopeGuard>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {
// How much is drawn in the right part of an item's row of `shown` (the open menu's picture),
// where a menu prints the item's key.
int inkAtTheRight(const QMenu &menu, const QImage &shown, QAction *item)
{
    const QRect row = menu.actionGeometry(item);
    const QRect right(row.center().x() + 20, row.top() + 2, row.right() - row.center().x() - 30, row.height() - 4);
    const QColor background = shown.pixelColor(right.topLeft());
    int ink = 0;
    for (int y = right.top(); y <= right.bottom(); ++y) {
        for (int x = right.left(); x <= right.right(); ++x)
            ink += qAbs(qGray(shown.pixel(x, y)) - qGray(background.rgb())) > 60 ? 1 : 0;
    }
    return ink;
}

class FakePill : public PillPresenter
{
public:
    PillModel *model() const override { return nullptr; }
    bool isVisible() const override { return visible; }
    bool isKeyWindow() const override { return false; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void appendDictation(const QString &) override {}
    bool visible = false;
};

TEST(MenuBar, VersionLabel)
{
    EXPECT_EQ(MenuBarController::versionLabel(QStringLiteral("1.4.2")), QStringLiteral("Parlune 1.4.2"));
    EXPECT_EQ(MenuBarController::versionLabel(QString()), QStringLiteral("Parlune"));
}

TEST(MenuBar, FixedMenuWithItsTextsAndShortcuts)
{
    FakePill pill;
    MenuBarController menuBar(&pill);
    EXPECT_EQ(menuBar.statusItem()->toolTip(), menuBar.versionLabel());
    EXPECT_FALSE(menuBar.statusItem()->icon().isNull());

    const QList<QAction *> items = menuBar.menu()->actions();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->text(), menuBar.versionLabel());
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("Open Pill"));
    EXPECT_EQ(items[2]->shortcut(), QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_Space));
    // As the menu draws it: the key table's name for the logo key.
    EXPECT_EQ(items[2]->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Super+Shift+Space"));
    EXPECT_EQ(items[3]->text(), QStringLiteral("Open Dashboard…"));
    EXPECT_TRUE(items[3]->shortcut().isEmpty());
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5]->text(), QStringLiteral("Quit Parlune"));
    EXPECT_TRUE(items[5]->shortcut().isEmpty());
}

// What the open menu shows: the pill's chord beside its item, the one key that works with the
// menu closed, and no key beside the others.
TEST(MenuBar, TheOpenMenuPrintsOnlyTheKeyThatWorksEverywhere)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
    FakePill pill;
    MenuBarController menuBar(&pill);
    QMenu *menu = menuBar.menu();
    menu->popup(QPoint(200, 200));
    ASSERT_TRUE(EventLoop::runUntil([&] { return menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed(); }));
    const QList<QAction *> items = menu->actions();
    const QImage shown = menu->grab().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_GT(inkAtTheRight(*menu, shown, items[2]), 20) << "the pill's chord is not printed";
    EXPECT_EQ(inkAtTheRight(*menu, shown, items[3]), 0) << "the dashboard's item prints a key";
    EXPECT_EQ(inkAtTheRight(*menu, shown, items[5]), 0) << "the quit item prints a key";
    menu->hide();
}

// The pill's item names the key that opens the pill on this desktop: where GNOME keeps
// Super+Shift+Space for itself, the one Parlune asks its shortcut service for instead, then the one
// the desktop bound; none where no key reaches the pill.
TEST(MenuBar, TheOpenPillItemNamesTheKeyThisDesktopGivesThePill)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
    DesktopShortcutStatus &status = DesktopShortcutStatus::shared();
    const auto restore = qScopeGuard([&] { status.reset(); });
    const QList<DesktopShortcutStatus::DesktopBinding> gnome{{QStringLiteral("<Shift><Super>space"), QStringLiteral("Switch to previous input source")}};
    using Keys = DesktopShortcutStatus::Keys;
    struct Case {
        const char *name;
        QList<DesktopShortcutStatus::DesktopBinding> desktop;
        Keys keys;
        QString bound; // what the desktop bound to the pill, when Bound
        QString printed; // "" no key
    };
    const Case cases[] = {
        {"no shortcut service, the key free", {}, Keys::NotAsked, {}, QStringLiteral("Super+Shift+Space")},
        {"no shortcut service, the desktop keeps the key", gnome, Keys::NotAsked, {}, QString()},
        {"GNOME keeps it: Parlune asks for another", gnome, Keys::Waiting, {}, QStringLiteral("Super+Alt+Space")},
        {"the same while the dialog is open", gnome, Keys::Asking, {}, QStringLiteral("Super+Alt+Space")},
        {"GNOME bound what was asked", gnome, Keys::Bound, QStringLiteral("Press <Alt><Super>space"), QStringLiteral("Super+Alt+Space")},
        {"the user chose another key in GNOME's dialog", gnome, Keys::Bound, QStringLiteral("Press <Control><Super>p"),
         QStringLiteral("Super+Ctrl+P")},
        {"bound to no key", gnome, Keys::Bound, QString(), QString()},
        {"the user declined", gnome, Keys::Declined, {}, QString()},
    };
    FakePill pill;
    MenuBarController menuBar(&pill);
    QMenu *menu = menuBar.menu();
    QAction *openPill = menu->actions().value(2);
    ASSERT_EQ(openPill->text(), QStringLiteral("Open Pill"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        status.reset();
        status.setDesktopBindings(c.desktop);
        switch (c.keys) {
        case Keys::NotAsked: break;
        case Keys::Waiting: status.setWaiting(); break;
        case Keys::Asking: status.setAsking(); break;
        case Keys::Bound: status.setBound({{KeyGesture::Pill, QStringLiteral("LOGO+ALT+space"), c.bound}}); break;
        case Keys::Declined: status.setDeclined(); break;
        case Keys::Failed: status.setFailed(QStringLiteral("failed")); break;
        }
        const QKeySequence expected = QKeySequence::fromString(QString(c.printed).replace(QStringLiteral("Super"), QStringLiteral("Meta")));
        EXPECT_EQ(openPill->shortcut(), expected) << openPill->shortcut().toString().toStdString();

        // As the open menu draws it: a key beside the item, or none.
        menu->popup(QPoint(200, 200));
        ASSERT_TRUE(EventLoop::runUntil([&] { return menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed(); }));
        const int ink = inkAtTheRight(*menu, menu->grab().toImage(), openPill);
        EXPECT_EQ(ink > 20, !c.printed.isEmpty()) << ink;
        menu->hide();
        ASSERT_TRUE(EventLoop::runUntil([&] { return !menu->isVisible(); }));
    }
}

// The open menu is drawn in the appearance the user chose: dark paper with light ink in the dark,
// light paper with dark ink in the light, each item readable on it.
TEST(MenuBar, TheOpenMenuFollowsTheAppearance)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
    auto light = qScopeGuard([] { QuickViewHost::setDark(false); });
    FakePill pill;
    MenuBarController menuBar(&pill);
    QMenu *menu = menuBar.menu();
    for (const bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QuickViewHost::setDark(dark);
        menu->popup(QPoint(200, 200));
        ASSERT_TRUE(EventLoop::runUntil([&] { return menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed(); }));
        const QImage shown = menu->grab().toImage();
        ASSERT_FALSE(shown.isNull());
        for (QAction *item : menu->actions()) {
            if (item->isSeparator())
                continue;
            const QRect row = menu->actionGeometry(item);
            // The paper at the row's right end, and how much of its text stands out from it.
            const QColor paper = shown.pixelColor(row.right() - 4, row.center().y());
            EXPECT_EQ(paper.lightness() < 100, dark) << item->text().toStdString() << " on " << paper.name().toStdString();
            int ink = 0;
            for (int y = row.top() + 2; y < row.bottom() - 1; ++y) {
                for (int x = row.left(); x < row.center().x(); ++x) {
                    const int step = qGray(shown.pixel(x, y)) - qGray(paper.rgb());
                    ink += (dark ? step : -step) > 60 ? 1 : 0;
                }
            }
            EXPECT_GT(ink, 20) << item->text().toStdString() << " is not readable";
        }
        menu->hide();
        ASSERT_TRUE(EventLoop::runUntil([&] { return !menu->isVisible(); }));
    }
}

// The glyph stands out from a light panel as from a dark one.
TEST(MenuBar, TheIconReadsOnLightAndDarkPanels)
{
    FakePill pill;
    MenuBarController menuBar(&pill);
    const QImage glyph = menuBar.statusItem()->icon().pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(glyph.isNull());
    for (const QColor panel : {QColor(Qt::white), QColor(0xee, 0xee, 0xec), QColor(0x30, 0x30, 0x30), QColor(Qt::black)}) {
        QImage shown(glyph.size(), QImage::Format_ARGB32);
        shown.fill(panel);
        QPainter(&shown).drawImage(0, 0, glyph);
        // Pixels that differ clearly from the panel: enough of them to draw the glyph.
        int marked = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                marked += std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) > 90 ? 1 : 0;
        }
        EXPECT_GT(marked, 40) << panel.name().toStdString();
    }
}

TEST(MenuBar, TheIconCarriesTheVersionAndAClickOpensTheMenu)
{
    FakePill pill;
    MenuBarController menuBar(&pill);
    EXPECT_EQ(menuBar.menu()->title(), menuBar.versionLabel());
    EXPECT_EQ(menuBar.menu()->accessibleName(), menuBar.versionLabel());

    // What the tray reports for a left click on the icon.
    Q_EMIT menuBar.statusItem()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(menuBar.menu()->isVisible());
    menuBar.menu()->hide();
    Q_EMIT menuBar.statusItem()->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(menuBar.menu()->isVisible());
}

TEST(MenuBar, ActionsReachThePillAndTheNotch)
{
    auto *pill = new FakePill;
    MenuBarController menuBar(pill);
    const QList<QAction *> items = menuBar.menu()->actions();
    LogCapture log;

    items[2]->trigger();
    EXPECT_TRUE(pill->visible);
    NotchWindowController::shared().setState(NotchState::Closed);
    items[3]->trigger();
    EXPECT_EQ(NotchWindowController::shared().model().state(), NotchState::Open);

    delete pill; // "Open Pill" after the pill is gone only logs
    items[2]->trigger();
    EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll MenuBar: openPill clicked")).size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Parlune MenuBar: openDashboard → expanding notch")));
}

} // namespace
