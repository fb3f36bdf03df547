// The pill's home and emoji picker in the real window over the real model and store: chips that
// spring in, the past chats' box, hover, rename and switch, and the picker's keys and answers.
#include "companion/OverlayWindowController.h"
#include "pill-ui/EmojiPickerHost.h"
#include "pill-ui/PillHomeState.h"
#include "pill-ui/PillViewState.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "support/EventLoop.h"
#include "support/PasteTarget.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Moves the X server's own pointer with xdotool, so hover arrives as real enter and leave events.
// `global` is in screen coordinates, as global() below gives them. A true result says the tool
// succeeded, not that the window has handled the move, so callers run the event loop or wait for a
// condition before they check.
bool pointerTo(QPoint global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// Reveals two chips of three, then the third, then hides down to one. The third suggestion is also
// the overlong one, so the same chip serves for the unrevealed look, the cut to one line and the
// spring.
TEST(SuggestionChipsDesktop, AChipSpringsInWhenItsTurnComes)
{
    // The test shows a real window, which needs an X display; without one it is skipped, not
    // failed.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
    auto host = QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    property int chosen: -1
    width: 420
    height: 60
    color: "#202020"
    SuggestionChips {
        objectName: "chips"
        x: 12; y: 12; width: 396
        ink: "white"
        suggestions: ["Summarise this for me", "What should I do next?",
                      "Find the one paragraph on this very long page that says what the deadline for the grant application is"]
        revealedCount: 2
        selectedIndex: 1
        onChosen: function(index) { parent.chosen = index }
    }
}
)"));
    ASSERT_TRUE(host->errors().isEmpty()) << host->errors().toStdString();
    ASSERT_TRUE(host->show());
    // The chips are picked out of the row's children by object name, so a helper item among the
    // children does not shift the indices. The checks below take chips[0] to chips[2] to be in the
    // order of the suggestions.
    QQuickItem *row = host->item(QStringLiteral("chips"));
    ASSERT_NE(row, nullptr);
    QList<QQuickItem *> chips;
    for (QQuickItem *child : row->childItems()) {
        if (child->objectName() == QStringLiteral("suggestionChip"))
            chips.append(child);
    }
    ASSERT_EQ(chips.size(), 3);
    EventLoop::runFor(100);

    // Two of three: the third is laid out but invisible, a little smaller.
    EXPECT_EQ(chips[0]->opacity(), 1.0);
    EXPECT_EQ(chips[1]->opacity(), 1.0);
    EXPECT_EQ(chips[2]->opacity(), 0.0);
    // The scale is computed in floating point, so it is compared within a tiny tolerance. The
    // width check after it tells a chip that is laid out but transparent from one that has no
    // place in the row yet.
    EXPECT_NEAR(chips[2]->scale(), 0.97, 1e-6);
    EXPECT_GT(chips[2]->width(), 0);
    // The long one keeps to one line, cut at its end, inside the row.
    QObject *longLabel = chips[2]->property("label").value<QObject *>();
    EXPECT_EQ(longLabel->property("lineCount").toInt(), 1);
    EXPECT_TRUE(longLabel->property("truncated").toBool());
    // The half pixel allows for fractional layout: with the row 396 wide, the chip's right edge
    // may lie at up to 396.5.
    EXPECT_LE(chips[2]->x() + chips[2]->width(), row->width() + 0.5);
    // The selected chip wears the accent border.
    EXPECT_EQ(QuickViewHost::find(chips[1], QStringLiteral("chipFace"))->property("border").value<QObject *>()->property("width").toReal(), 1.0);
    EXPECT_EQ(QuickViewHost::find(chips[0], QStringLiteral("chipFace"))->property("border").value<QObject *>()->property("width").toReal(), 0.5);

    // Its turn: it springs in, passing through the frames between.
    bool sawBetween = false;
    // The predicate also records what it sees on its way. A chip that jumped straight from 0 to 1
    // would meet the end condition but leave sawBetween false, and the check after the wait would
    // fail.
    row->setProperty("revealedCount", 3);
    ASSERT_TRUE(EventLoop::runUntil([&] {
        const qreal opacity = chips[2]->opacity();
        sawBetween = sawBetween || (opacity > 0 && opacity < 1);
        // A scale moved by a spring may stop a hair off its target, so it is held to within a
        // thousandth rather than to equality.
        return opacity == 1.0 && qAbs(chips[2]->scale() - 1.0) < 1e-3;
    }));
    EXPECT_TRUE(sawBetween);

    // Hidden again: gone at once.
    row->setProperty("revealedCount", 1);
    // No event loop runs between the property change and these checks. A chip that faded out would
    // still have its old opacity here, so they pass only if hiding takes effect at once.
    EXPECT_EQ(chips[1]->opacity(), 0.0);
    EXPECT_EQ(chips[2]->opacity(), 0.0);

    // The first chip is the one still revealed. `chosen` starts at -1, so a 0 can only have come
    // from the click's signal with its index.
    host->click(chips[0]);
    EXPECT_EQ(host->root()->property("chosen").toInt(), 0);
}

// Three ordinary suggestions in a row as narrow as the pill's at its opening size: none is cut;
// those that do not fit go on to the next line.
TEST(SuggestionChipsDesktop, ANarrowRowCutsNoChip)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
    auto host = QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    width: 420
    height: 120
    color: "#202020"
    SuggestionChips {
        objectName: "chips"
        x: 12; y: 12; width: 396
        ink: "white"
        suggestions: ["Summarise the unread thread", "What's the action item here?", "Suggest a fix for the failing build"]
        revealedCount: 3
    }
}
)"));
    ASSERT_TRUE(host->errors().isEmpty()) << host->errors().toStdString();
    ASSERT_TRUE(host->show());
    QQuickItem *row = host->item(QStringLiteral("chips"));
    ASSERT_NE(row, nullptr);
    EventLoop::runFor(100);
    // Counted so that the loop cannot pass by finding nothing: with no item of that name, none of
    // the checks inside it would run, but the count would be 0 instead of 3.
    int chips = 0;
    for (QQuickItem *chip : row->childItems()) {
        if (chip->objectName() != QStringLiteral("suggestionChip"))
            continue;
        ++chips;
        QObject *label = chip->property("label").value<QObject *>();
        EXPECT_FALSE(label->property("truncated").toBool()) << label->property("text").toString().toStdString();
        EXPECT_LE(chip->x() + chip->width(), row->width() + 0.5);
    }
    EXPECT_EQ(chips, 3);
    EXPECT_GT(row->height(), 40) << "all on one line";
}

// Runs the real pill window over a real store, with input sent through xdotool. A test first makes
// its chats, then calls showHome(), and then looks items up by name. The helpers that hold ASSERT
// lines return void, and a failure there ends the helper, not the test, which goes on to its next
// line.
class PillHomeDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        // Keeps the help popover from opening over the home.
        UserDefaults::standard().setValue(PillViewState::helpSeenKey, true);
        // The store's file lies in this test's own temporary directory, so chats made by one test
        // are not there for the next.
        store = std::make_unique<ConversationStore>(dir.filePath(QStringLiteral("conversations.json")), &Clock::system());
        controller = std::make_unique<PillWindowController>(&overlay, store.get(), &windows);
    }
    void TearDown() override
    {
        // The controller was given pointers to the overlay, the store and the window system, so it
        // goes first, while they still exist. GoogleTest calls TearDown after a skipped SetUp too;
        // the pointer is null then and reset() does nothing.
        controller.reset();
        UserDefaults::standard().remove(PillViewState::helpSeenKey);
    }

    // Conversations titled "Chat 1" … "Chat n"; the newest is first and active.
    QList<QUuid> chats(int n)
    {
        // Each new id is put in front, so the list runs from newest to oldest. After chats(2) it
        // holds Chat 2, Chat 1: ids.first() is the active Chat 2 and ids.last() is Chat 1. With
        // eight chats, ids.at(2) is Chat 6.
        QList<QUuid> ids;
        for (int i = 1; i <= n; ++i) {
            ids.prepend(store->startNew());
            store->appendTo(ids.first(), ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Chat %1").arg(i),
                                                           QDateTime::currentDateTimeUtc()));
        }
        return ids;
    }

    QQuickItem *root() const { return controller->panel()->rootObject(); }
    // Popups and menus live in the window's overlay, beside the view.
    QQuickItem *item(const QString &name) const { return QuickViewHost::find(controller->panel()->contentItem(), name); }
    // Searched in the QObject tree, unlike item(), which walks the visual items.
    PillHomeState *home() const { return root()->findChild<PillHomeState *>(QStringLiteral("homeState")); }
    QQuickItem *field() const { return item(QStringLiteral("pillTextArea")); }

    // The past-chat row showing `title`, and its parts.
    QQuickItem *row(const QString &title) const
    {
        // Matches the title as displayed, which can differ from the stored one: a title stored
        // with markdown marks is found by its plain words. The result is null while the list has
        // built no row for that chat, which the scrolling test relies on.
        return QuickViewHost::findIf(item(QStringLiteral("pastChatsBox")), [&](QQuickItem *candidate) {
            return candidate->objectName() == QStringLiteral("pastChatRow") && candidate->property("displayTitle").toString() == title;
        });
    }
    static QQuickItem *part(QQuickItem *row, const char *name) { return QuickViewHost::find(row, QString::fromUtf8(name)); }
    // Full opacity is required as well as visibility, so a button that is still fading in does not
    // count as shown.
    static bool menuShows(QQuickItem *row)
    {
        QQuickItem *button = part(row, "pastChatMenuButton");
        return button && button->isVisible() && button->opacity() == 1.0;
    }

    // `offset` is in the target's own coordinates, and the centre is used without one. For an
    // unscaled item of 100x20 at (30, 50) in a panel at (200, 100), the centre (50, 10) becomes
    // (80, 60) in the scene and (280, 160) on the screen.
    QPoint global(QQuickItem *target, std::optional<QPointF> offset = std::nullopt) const
    {
        const QPointF local = offset.value_or(QPointF(target->width() / 2, target->height() / 2));
        return controller->panel()->mapToGlobal(target->mapToScene(local).toPoint());
    }
    // Moves, waits, then presses button 1, the left one. The first pause lets the hover that the
    // move causes be handled before the press; the second lets the click's effects begin before
    // the caller looks.
    void click(QQuickItem *target, std::optional<QPointF> offset = std::nullopt)
    {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(pointerTo(global(target, offset)));
        EventLoop::runFor(60);
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        EventLoop::runFor(120);
    }

    // Points at the row, opens its "…" menu and returns the menu's item of that name once it shows.
    QQuickItem *openRowMenu(QQuickItem *target, const QString &itemName)
    {
        // The menu button shows on hover, so the pointer has to rest on the row before there is
        // anything to click. A null row, a failed move and a button that does not appear all end
        // in null, which callers must check.
        if (!target || !pointerTo(global(target)) || !EventLoop::runUntil([&] { return menuShows(target); }))
            return nullptr;
        click(part(target, "pastChatMenuButton"));
        QQuickItem *found = nullptr;
        // The menu's item is looked up again on each pass, because it may not exist until the menu
        // opens. Its height is checked too, so that the caller does not click an item that has no
        // size yet.
        const bool shown = EventLoop::runUntil([&] {
            found = item(itemName);
            return found && found->isVisible() && found->height() > 0;
        });
        return shown ? found : nullptr;
    }

    void showHome()
    {
        // Waits for exposure, full opacity and the keyboard before it asks for the home view.
        // xdotool sends its keys to whichever window has the focus, so typing before the pill is
        // the key window would go elsewhere.
        controller->show();
        ASSERT_TRUE(EventLoop::runUntil([&] {
            return controller->panel()->isExposed() && root()->opacity() == 1.0 && controller->isKeyWindow();
        }));
        controller->model()->showHome();
        ASSERT_TRUE(EventLoop::runUntil([&] { return item(QStringLiteral("pastChats")) && item(QStringLiteral("pastChats"))->isVisible(); }));
    }

    EmojiPickerHost *picker() const
    {
        // A QML singleton has one instance per engine, so asking the panel's own engine gives the
        // very picker that the window's QML uses. A different engine would hand back another
        // object with its own state.
        QQmlEngine *engine = controller->panel()->engine();
        return engine->singletonInstance<EmojiPickerHost *>(qmlTypeId("Parlune.Ui", 1, 0, "EmojiPickerHost"));
    }
    // A completion that records what it is given; read the record with picks().
    QJSValue recorder()
    {
        // The script returns one object whose `picks` array is the same array that `done` pushes
        // to. Each call starts a new, empty record and replaces m_record, so picks() tells of the
        // latest presentation alone: an empty list means no answer, two entries mean that it
        // answered twice.
        m_record = controller->panel()->engine()->evaluate(QStringLiteral(
            "(function() { var picks = []; return { picks: picks, done: function(e) { picks.push(e) } } })()"));
        return m_record.property(QStringLiteral("done"));
    }
    QStringList picks() const { return m_record.property(QStringLiteral("picks")).toVariant().toStringList(); }
    // Found as a plain QObject because a Qt Quick popup is not itself an item; its content is,
    // which is why the search field is looked up with item().
    QObject *popup() const { return root()->findChild<QObject *>(QStringLiteral("emojiPicker")); }
    // Returns once the popup's opening has finished and its search field has the focus. Keys typed
    // sooner could still land in the pill's field.
    void presentPicker()
    {
        picker()->present(recorder());
        ASSERT_TRUE(EventLoop::runUntil([&] {
            QQuickItem *search = item(QStringLiteral("emojiSearch"));
            return popup()->property("opened").toBool() && search && search->hasActiveFocus();
        }));
    }

    // Members are destroyed in reverse order, so the declarations run from what is used to what
    // uses it: the directory outlives the store that writes in it, and the store and window system
    // outlive the controller.
    QTemporaryDir dir;
    OverlayWindowController overlay;
    std::unique_ptr<ConversationStore> store;
    X11PanelWindowSystem windows;
    std::unique_ptr<PillWindowController> controller;
    QJSValue m_record;
};

TEST_F(PillHomeDesktop, ThirtyChatsScrollInABoxOf110)
{
    // More chats than the box can show, so that it has to scroll and leave rows unbuilt. Chat 30
    // is the first row and Chat 22 the ninth; at 280 below the top that makes 35 a row, so a box
    // of 110 shows little more than three.
    chats(30);
    showHome();
    QQuickItem *box = item(QStringLiteral("pastChatsBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->height(), 110.0);
    EXPECT_TRUE(item(QStringLiteral("pastChatsScrollBar"))->isVisible());
    ASSERT_NE(row(QStringLiteral("Chat 30")), nullptr);
    EXPECT_EQ(row(QStringLiteral("Chat 22")), nullptr) << "a row 280 below the box's top is not built yet";
    // The newest is active: check mark, and no other row has one.
    EXPECT_TRUE(part(row(QStringLiteral("Chat 30")), "pastChatCheck")->isVisible());
    EXPECT_FALSE(part(row(QStringLiteral("Chat 29")), "pastChatCheck")->isVisible());

    // The scroll is measured from where the list stands now, since a list view's contentY need not
    // start at zero.
    const qreal top = box->property("contentY").toReal();
    ASSERT_TRUE(pointerTo(global(box)));
    EventLoop::runFor(60);
    // X reports a turn of the wheel as a button press, and button 5 is a step down. The pointer
    // must already be over the box, because the events go to what lies under it.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("5")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return box->property("contentY").toReal() > top + 20; }));
    EXPECT_EQ(box->height(), 110.0);

    // Rows are built for what the box shows, not for the dozen chats below it, and as it scrolls.
    ASSERT_TRUE(QMetaObject::invokeMethod(box, "positionViewAtEnd"));
    // Chat 1 is the oldest and so the last row. It had no reason to be built at the top of the
    // list, and finding it now shows that rows are made as they scroll into view.
    EXPECT_TRUE(EventLoop::runUntil([&] { return row(QStringLiteral("Chat 1")) && row(QStringLiteral("Chat 1"))->isVisible(); }));
}

// Tab goes from the field through the chips, the past chats and each one's menu, and the
// card's buttons, typing nothing; Return opens the past chat that has the keys.
TEST_F(PillHomeDesktop, TabReachesTheChipsAndPastChatsWhichTheKeysOpen)
{
    const QList<QUuid> ids = chats(2);
    showHome();
    PillModel *model = controller->model();
    // The count has to pass the number of suggestions, so all the chips are out before the first
    // Tab. The limit is long because the reveal goes step by step.
    ASSERT_TRUE(EventLoop::runUntil([&] { return model->revealedCount() > model->suggestions().size(); }, 10000));
    ASSERT_TRUE(EventLoop::runUntil([&] { return field()->hasActiveFocus(); }));
    const auto holder = [&] { return controller->panel()->activeFocusItem(); };
    // Sends the keys and waits until another item has the focus; false means that it did not move
    // in time. Without the wait, the next press could start from the old holder, and one stop
    // would be recorded twice.
    const auto press = [&](const char *keys) {
        QQuickItem *before = holder();
        EXPECT_TRUE(xdotool({QStringLiteral("key"), QString::fromUtf8(keys)}));
        return EventLoop::runUntil([&] { return holder() != before; });
    };
    // The stop's name, with the title of the past chat it belongs to.
    const auto named = [](QQuickItem *stop) {
        // Both rows hold stops of the same name, so the row's title is added by climbing the
        // parents. The keys item in the row of Chat 2 reads "pastChatKeys Chat 2"; a stop outside
        // the rows, such as homeButton, keeps its bare name.
        for (QQuickItem *up = stop; up; up = up->parentItem()) {
            if (up->objectName() == QStringLiteral("pastChatRow"))
                return stop->objectName() + u' ' + up->property("displayTitle").toString();
        }
        return stop->objectName();
    };
    QStringList reached;
    // The walk ends when Tab has come round to the field again. Twenty is a bound, so a focus
    // chain that does not lead back there cannot keep the test running.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(press("Tab"));
        if (holder() == field())
            break;
        reached << named(holder());
        QQuickItem *ring = QuickViewHost::find(holder(), QStringLiteral("focusRing"));
        EXPECT_TRUE(ring && ring->isVisible()) << named(holder()).toStdString();
    }
    // The chips share one object name, so they are counted against the model's suggestions; the
    // other stops are looked up by name. Neither check asks for a particular order.
    EXPECT_EQ(reached.count(QStringLiteral("chipKeys")), model->suggestions().size()) << reached.join(u'|').toStdString();
    for (const char *stop : {"pastChatKeys Chat 2", "pastChatMenuKeys Chat 2", "pastChatKeys Chat 1", "pastChatMenuKeys Chat 1",
                             "homeButton", "newChatButton"})
        EXPECT_TRUE(reached.contains(QString::fromUtf8(stop))) << stop << ": " << reached.join(u'|').toStdString();
    // The field had the focus at the first press, so a Tab taken as text would be in the query
    // now.
    EXPECT_EQ(model->query(), QString());

    // Back to the older chat's row, and Return opens it.
    for (int i = 0; i < 20 && named(holder()) != QStringLiteral("pastChatKeys Chat 1"); ++i)
        ASSERT_TRUE(press("shift+Tab"));
    // The loop above can also end at its bound, so the position is checked before Return is sent
    // to whatever has the focus.
    ASSERT_EQ(named(holder()), QStringLiteral("pastChatKeys Chat 1"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    // Chat 2 was active, so the change to Chat 1 can be seen. Leaving the home view is checked
    // too: the chat must be shown, not just made active.
    EXPECT_TRUE(EventLoop::runUntil([&] { return store->activeId() == ids.last() && !model->wantsHomeView(); }));
}

TEST_F(PillHomeDesktop, TitlesAreDrawnAsTheyAreWritten)
{
    // The title looks like rich text. Under Qt's automatic text format the tags would be read as
    // markup, and the image source as a file to load. Finding the row by the full string shows
    // that the tags are kept as characters, and the format check shows that they are drawn that
    // way.
    const QList<QUuid> ids = chats(1);
    store->setTitle(QStringLiteral("<img src=\"file:///etc/hostname\"><b>bold</b>"), ids.first());
    showHome();
    QQuickItem *title = part(row(QStringLiteral("<img src=\"file:///etc/hostname\"><b>bold</b>")), "pastChatTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("textFormat").toInt(), 0); // Text.PlainText
}

// A title the model wrote in markdown reads as words; one cut short shows whole on hover; the
// active row's check mark stands out from its face in the light appearance.
TEST_F(PillHomeDesktop, TitlesReadCleanShowWholeOnHoverAndTheCheckMarkStandsOut)
{
    // The markdown title goes to the newest chat, which is the active one and so carries the check
    // mark. The long title goes to the older chat, whose row is used for the tooltip.
    const QList<QUuid> ids = chats(2);
    store->setTitle(QStringLiteral("**Dinner plans** for `Friday`"), ids.first());
    const QString longTitle = QStringLiteral("A very long conversation title about planning the summer trip across Portugal");
    store->setTitle(longTitle, ids.last());
    QuickViewHost::setDark(false);
    showHome();
    QQuickItem *active = row(QStringLiteral("Dinner plans for Friday"));
    ASSERT_NE(active, nullptr) << "the markdown title is not shown cleaned";
    EXPECT_EQ(part(active, "pastChatTitle")->property("text").toString(), QStringLiteral("Dinner plans for Friday"));

    controller->panel()->grabWindow();
    QQuickItem *check = part(active, "pastChatCheck");
    ASSERT_TRUE(check && check->isVisible());
    const QImage shot = controller->panel()->grabWindow();
    // The item's scene rectangle is used directly as pixel positions in the grabbed picture, which
    // holds where one unit is one pixel. The face colour is taken three pixels to the left of the
    // mark, at its middle height, where the row's background shows.
    const QRect mark = check->mapRectToScene(QRectF(0, 0, check->width(), check->height())).toAlignedRect();
    const QColor face = shot.pixelColor(mark.left() - 3, mark.center().y());
    // The relative luminance of WCAG: each sRGB channel is made linear, then weighted, green the
    // most. Black gives 0 and white 1.
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // Starts at 1, the ratio of two equal colours. The strongest pixel counts, because the
    // smoothed edges of the mark blend into the face and would pull an average down. White on
    // black would give 1.05 / 0.05 = 21.
    double strongest = 1;
    for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x) {
            const double a = luminance(shot.pixelColor(x, y)), b = luminance(face);
            strongest = std::max(strongest, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
        }
    EXPECT_GE(strongest, 4.5) << "check mark barely differs from its row";

    QQuickItem *longRow = row(longTitle);
    ASSERT_NE(longRow, nullptr);
    // The tooltip is expected for a title that is cut, so the test first makes sure that this one
    // is.
    ASSERT_TRUE(part(longRow, "pastChatTitle")->property("truncated").toBool());
    ASSERT_TRUE(pointerTo(global(longRow)));
    QObject *tip = longRow->findChild<QObject *>(QStringLiteral("pastChatToolTip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(EventLoop::runUntil([&] { return tip->property("opened").toBool(); }, 3000));
    EXPECT_EQ(tip->property("text").toString(), longTitle);
    // Inside the window, and so on the screen.
    QQuickItem *tipItem = tip->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(tipItem, nullptr);
    const QRectF tipRect = tipItem->mapRectToScene(QRectF(0, 0, tipItem->width(), tipItem->height()));
    EXPECT_TRUE(QRectF(QPointF(0, 0), controller->panel()->size()).contains(tipRect));
    // A title that fits has no tooltip.
    ASSERT_TRUE(pointerTo(global(active)));
    QObject *activeTip = active->findChild<QObject *>(QStringLiteral("pastChatToolTip"));
    // That something does not open cannot be waited for, so the tip gets a fixed time in which it
    // could have. `visible` is checked rather than `opened`, so one that is still opening is
    // caught too.
    EventLoop::runFor(900);
    EXPECT_FALSE(activeTip->property("visible").toBool());
}

// A title that is the start of a reply reads as the words a bubble would draw: no heading mark,
// emphasis, code mark or link syntax, also in the rename field.
TEST_F(PillHomeDesktop, ATitleMadeOfAReplyHoldsNoMarkdownMark)
{
    const QList<QUuid> ids = chats(1);
    store->setTitle(QStringLiteral("## Sorting lines: a **quick** way, `sort -u`, [the docs](https://e.org/s)"), ids.first());
    const QString words = QStringLiteral("Sorting lines: a quick way, sort -u, the docs");
    showHome();
    QQuickItem *target = row(words);
    // Finding the row by its plain words is already the main check. The marks are then looked for
    // one by one in the drawn text, so a failure names the mark that was left.
    ASSERT_NE(target, nullptr) << "the title is not shown as words";
    const QString shown = part(target, "pastChatTitle")->property("text").toString();
    for (const char *mark : {"#", "**", "`", "](", "["})
        EXPECT_FALSE(shown.contains(QLatin1String(mark))) << mark << " in " << shown.toStdString();
    // Pictures are saved only when the variable names a directory. The window's own grab shows
    // what it renders; the screen grab takes the same rectangle as it appears on the desktop, with
    // whatever is behind or over it.
    if (const QString out = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR"); !out.isEmpty()) {
        for (const bool dark : {false, true}) {
            QuickViewHost::setDark(dark);
            EventLoop::runFor(300);
            const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
            controller->panel()->grabWindow().save(out + QStringLiteral("/pill-past-chats-title") + suffix);
            const QRect frame = controller->panel()->geometry();
            controller->panel()->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                .save(out + QStringLiteral("/pill-past-chats-title-screen") + suffix);
        }
        // The loop ends in the dark appearance, so the light one is put back before the rename
        // part.
        QuickViewHost::setDark(false);
    }

    QQuickItem *rename = openRowMenu(target, QStringLiteral("pastChatRename"));
    ASSERT_NE(rename, nullptr);
    click(rename);
    QQuickItem *renameField = part(target, "pastChatRenameField");
    ASSERT_TRUE(EventLoop::runUntil([&] { return renameField->isVisible(); }));
    // The field starts from the displayed words, not from the stored markdown.
    EXPECT_EQ(renameField->property("text").toString(), words);
}

TEST_F(PillHomeDesktop, HoverMovesTheMenuFromRowToRow)
{
    chats(2);
    showHome();
    QQuickItem *a = row(QStringLiteral("Chat 2"));
    QQuickItem *b = row(QStringLiteral("Chat 1"));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(pointerTo(global(a)));
    ASSERT_TRUE(EventLoop::runUntil([&] { return menuShows(a); }));
    EXPECT_FALSE(menuShows(b));
    ASSERT_TRUE(pointerTo(global(b)));
    // Waits for both halves of the change, since B's button may appear before A's has gone.
    ASSERT_TRUE(EventLoop::runUntil([&] { return menuShows(b) && !part(a, "pastChatMenuButton")->isVisible(); }));

    // A quick move whose events come as enter B, then leave A: B keeps its menu.
    ASSERT_TRUE(pointerTo(global(a)));
    ASSERT_TRUE(EventLoop::runUntil([&] { return menuShows(a); }));
    const QString idA = a->property("conversationId").toString();
    const QString idB = b->property("conversationId").toString();
    // The real pointer cannot be made to deliver the events in this order, so the state is called
    // directly while the pointer still rests on A. Entering B makes B the hovered row; the late
    // leave names A and must change nothing. If a leave cleared the hover without comparing ids, B
    // would lose its menu here.
    home()->hoverEnter(idB);
    home()->hoverLeave(idA);
    ASSERT_TRUE(EventLoop::runUntil([&] { return menuShows(b) && !part(a, "pastChatMenuButton")->isVisible(); }));
}

TEST_F(PillHomeDesktop, ABlankRenameKeepsTheTitle)
{
    const QList<QUuid> ids = chats(2);
    store->setTitle(QStringLiteral("Groceries"), ids.last());
    showHome();
    QQuickItem *target = row(QStringLiteral("Groceries"));
    QQuickItem *rename = openRowMenu(target, QStringLiteral("pastChatRename"));
    ASSERT_NE(rename, nullptr);
    click(rename);
    QQuickItem *renameField = part(target, "pastChatRenameField");
    ASSERT_TRUE(EventLoop::runUntil([&] { return renameField->isVisible() && renameField->hasActiveFocus(); }));
    EXPECT_EQ(renameField->property("text").toString(), QStringLiteral("Groceries"));
    EXPECT_FALSE(part(target, "pastChatTitle")->isVisible());

    // The old title is selected so that the spaces replace it; typed after it, they would give a
    // name that is not blank.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("   ")}));
    // All three spaces must have reached the rename state before Return is sent, or the test might
    // confirm some other text than the blank one.
    ASSERT_TRUE(EventLoop::runUntil([&] { return home()->renameInput() == QStringLiteral("   "); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return part(target, "pastChatTitle")->isVisible(); }));
    // The store and the row are both checked, since a row could go on showing the old title over a
    // store that had lost it.
    EXPECT_EQ(store->conversation(ids.last())->title, QStringLiteral("Groceries"));
    EXPECT_EQ(part(target, "pastChatTitle")->property("text").toString(), QStringLiteral("Groceries"));
    // The keys go back to the pill's field.
    ASSERT_TRUE(EventLoop::runUntil([&] { return field()->hasActiveFocus(); }));
}

// The row's menu opens inside the pill, however close to its edge the row's button sits, and its
// Delete is drawn as the choice that cannot be undone.
TEST_F(PillHomeDesktop, TheRowMenuStaysInsideThePillAndDeleteIsRed)
{
    const QList<QUuid> ids = chats(2);
    store->setTitle(QStringLiteral("Groceries"), ids.last());
    showHome();
    QQuickItem *target = row(QStringLiteral("Groceries"));
    QQuickItem *remove = openRowMenu(target, QStringLiteral("pastChatDelete"));
    ASSERT_NE(remove, nullptr);
    EventLoop::runFor(300); // the menu's opening transition
    // The item is measured against the content of the window it stands in, so the check does not
    // depend on where the panel is on the screen.
    QQuickItem *content = remove->window()->contentItem();
    const QRectF inWindow = remove->mapRectToItem(content, QRectF(0, 0, remove->width(), remove->height()));
    EXPECT_TRUE(QRectF(0, 0, content->width(), content->height()).contains(inWindow))
        << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height() << " in " << content->width() << "x"
        << content->height();
    // Asking for a valid colour as well as the text passes over an item that carries the word but
    // does not draw it, such as a control around its label.
    QQuickItem *label = QuickViewHost::findIf(remove, [](QQuickItem *i) { return i->property("text").toString() == QStringLiteral("Delete") && i->property("color").isValid(); });
    ASSERT_NE(label, nullptr);
    const QColor ink = label->property("color").value<QColor>();
    // Red: deep enough on the light paper to read, and plainly not grey.
    EXPECT_GT(ink.redF(), 0.7);
    EXPECT_LT(ink.greenF(), 0.45);
    // Grey has equal channels and fails here however bright it is. A red of 0.75 needs a green
    // below 0.25.
    EXPECT_GT(ink.redF(), 3 * ink.greenF());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
}

// Return belongs to the focused field: in the rename field it renames, and the draft waiting in
// the pill's own field is neither sent nor lost.
TEST_F(PillHomeDesktop, ReturnInTheRenameFieldRenamesAndLeavesTheDraftAlone)
{
    const QList<QUuid> ids = chats(2);
    store->setTitle(QStringLiteral("Groceries"), ids.last());
    showHome();
    // The draft is put into the model before the rename, so it is there to be sent if Return
    // reached the wrong field.
    controller->model()->setQuery(QStringLiteral("draft for later"));
    QQuickItem *target = row(QStringLiteral("Groceries"));
    QQuickItem *rename = openRowMenu(target, QStringLiteral("pastChatRename"));
    ASSERT_NE(rename, nullptr);
    click(rename);
    QQuickItem *renameField = part(target, "pastChatRenameField");
    ASSERT_TRUE(EventLoop::runUntil([&] { return renameField->isVisible() && renameField->hasActiveFocus(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("Shopping")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return home()->renameInput() == QStringLiteral("Shopping"); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return store->conversation(ids.last())->title == QStringLiteral("Shopping"); }));
    // Once the rename is in the store, a send set off by the same Return gets a little longer to
    // show itself.
    EventLoop::runFor(300);
    EXPECT_EQ(controller->model()->query(), QStringLiteral("draft for later"));
    // chats() gave each conversation exactly one message, so a second one in either would be the
    // draft, sent.
    for (const QUuid &id : ids)
        EXPECT_EQ(store->conversation(id)->messages.size(), 1);
}

TEST_F(PillHomeDesktop, AClickOnAnotherRowOpensThatChat)
{
    const QList<QUuid> ids = chats(3);
    showHome();
    // Chat 3 is active at first, so the click on Chat 1 has to change something.
    ASSERT_EQ(store->activeId(), ids.first());
    click(row(QStringLiteral("Chat 1")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return store->activeId() == ids.last(); }));
    // Opening a chat also moves it to the front of the store's list, ahead of the newer ones.
    EXPECT_EQ(store->conversations().first().id, ids.last());
    EXPECT_FALSE(controller->model()->wantsHomeView());
    ASSERT_TRUE(EventLoop::runUntil([&] { return item(QStringLiteral("conversationBranch"))->isVisible(); }));
}

TEST_F(PillHomeDesktop, PickerSearchNarrowsAndAPickAnswersOnce)
{
    chats(1);
    showHome();
    presentPicker();
    EmojiSearchModel *results = picker()->results();
    // The number of results with an empty search, kept to show that the query narrows the list.
    // The loop below then checks that what is left matches by name.
    const int everything = results->count();
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("thumbs")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return picker()->query() == QStringLiteral("thumbs"); }));
    EXPECT_LT(results->count(), everything);
    for (int i = 0; i < results->count(); ++i)
        EXPECT_TRUE(results->data(results->index(i), EmojiSearchModel::NameRole).toString().contains(QStringLiteral("thumbs")));
    ASSERT_EQ(results->emojiAt(0), QStringLiteral("👍"));

    QQuickItem *grid = item(QStringLiteral("emojiGrid"));
    // The point lies just inside the grid's top left corner, on the first cell, which holds the
    // emoji checked in the line before.
    click(grid, QPointF(18, 18));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !popup()->property("visible").toBool(); }));
    EXPECT_EQ(picks(), QStringList{QStringLiteral("👍")});
    EXPECT_FALSE(picker()->isOpen());
    ASSERT_TRUE(EventLoop::runUntil([&] { return field()->hasActiveFocus(); }));
    // The record is read a second time after a pause, so an answer that came late, for example
    // with the popup's closing, would show as a second entry.
    EventLoop::runFor(100);
    EXPECT_EQ(picks(), QStringList{QStringLiteral("👍")});
}

TEST_F(PillHomeDesktop, ClosingThePickerAnswersNothingAndGivesTheKeysBack)
{
    chats(1);
    showHome();
    struct Case {
        const char *how;
        std::function<void()> close;
    };
    // The press goes to a point near the top left of the pill's own view, away from the popup, so
    // it tests closing from inside the window.
    const QList<Case> cases{
        {"Escape", [] { ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")})); }},
        {"a press outside", [this] { click(root(), QPointF(40, 30)); }},
    };
    for (const Case &c : cases) {
        // The round before left "k" in the field. Without clearing it, this round's typing would
        // give "kk" and the wait for "k" could not tell the new key from the old one.
        controller->model()->setQuery(QString());
        presentPicker();
        c.close();
        ASSERT_TRUE(EventLoop::runUntil([&] { return !popup()->property("visible").toBool(); })) << c.how;
        EXPECT_FALSE(picker()->isOpen()) << c.how;
        // Escape and the press must be used up by the picker: it closes, and the pill stays on the
        // screen.
        EXPECT_TRUE(controller->isVisible()) << c.how;
        ASSERT_TRUE(EventLoop::runUntil([&] { return field()->hasActiveFocus(); })) << c.how;
        // The next key is typed text, not a reaction.
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("k")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return controller->model()->query() == QStringLiteral("k"); })) << c.how;
        EXPECT_TRUE(picks().isEmpty()) << c.how;
    }
}

// Pictures for a look by eye, outside the suite: scripts/screenshots.sh runs it.
TEST_F(PillHomeDesktop, DISABLED_Screenshots)
{
    // The DISABLED_ prefix keeps GoogleTest from running this unless disabled tests are asked for,
    // and without an output directory it is skipped even then.
    const QString out = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "PARLUNE_SCREENSHOT_DIR is not set";
    const QList<QUuid> ids = chats(8);
    store->setTitle(QStringLiteral("A title long enough that it has to be cut at the end of its row"), ids.at(2));
    for (const bool dark : {false, true}) {
        QuickViewHost::setDark(dark);
        showHome();
        // Hover is set on the state directly, so the second row, Chat 7, shows its menu button in
        // the picture wherever the pointer is.
        home()->hoverEnter(ids.at(1).toString());
        EventLoop::runFor(300);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        EXPECT_TRUE(controller->panel()->grabWindow().save(out + QStringLiteral("/pill-home") + suffix));
        presentPicker();
        EventLoop::runFor(300);
        EXPECT_TRUE(controller->panel()->grabWindow().save(out + QStringLiteral("/emoji-picker") + suffix));
        // The picker and the pill are both closed before the next appearance, so the second round
        // goes through showHome() from a hidden window like the first.
        picker()->dismiss();
        controller->hide();
        EventLoop::runFor(300);
    }
    QuickViewHost::setDark(false);
}

} // namespace
