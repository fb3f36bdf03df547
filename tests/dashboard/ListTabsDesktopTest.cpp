// The dashboard's list pages on the test desktop, driven with real pointer and keys: search
// narrows the list, a copy lands on the clipboard with its flash, delete removes the row, and the
// memory's clear asks first.
#include "agent/MemoryStore.h"
#include "agent/TaskSupervisor.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/DictationLog.h"
#include "dictation/PersonalVocabulary.h"
#include "pill/ConversationStore.h"
#include "platform/TextFile.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"

#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QQuickView>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// True only for a normal exit with code 0 within ten seconds. The wait goes through the event loop
// instead of blocking, so this process can still handle the pointer and key events the tool
// causes.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return EventLoop::runUntil([&] { return process.state() == QProcess::NotRunning; }, 10000)
           && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Each test fills a store, opens one page with show(), finds items by object name and acts on them
// through xdotool, so input takes the same way as a user's. The tools return before the page has
// reacted, which is why results are awaited with EventLoop::runUntil and not checked at once.
class ListTabsDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        for (const char *tool : {"xdotool", "xclip"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        // The theme outlives a single test, so it is set to light both before and after each one.
        QuickViewHost::setDark(false);
    }
    void TearDown() override { QuickViewHost::setDark(false); }

    // The page in a window of its own, active and ready for the pointer.
    void show(const QString &type)
    {
        // The type name is put into a small QML document, so a page is named by its QML type and
        // gets its data without any argument from here. The size is fixed at 900 by 760.
        host = QuickViewHost::fromQml(QStringLiteral("import QtQuick\nimport Parlune.Ui\n%1 { width: 900; height: 760 }\n").arg(type));
        ASSERT_TRUE(host->errors().isEmpty()) << host->errors().toStdString();
        ASSERT_TRUE(host->show());
        // xdotool sends keys to whichever window has the focus, so no test may type before this
        // window is active. A failed ASSERT in a helper leaves that helper only; the test that
        // called it goes on.
        host->view().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host->view()));
    }

    // Every visible item with that name, in the window's tree and its popups.
    QList<QQuickItem *> visibleItems(const QString &name) const
    {
        // Items come in depth-first order, a parent before its children. Tests that take row 0 or
        // row 1 by index depend on that order.
        QList<QQuickItem *> found;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            // A hidden item ends the walk for everything below it.
            if (!item || !item->isVisible())
                return;
            if (item->objectName() == name)
                found.append(item);
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(host->view().contentItem());
        return found;
    }
    // QList::value gives nullptr when there is no match, so comparing with nullptr is how tests
    // ask whether something is shown.
    QQuickItem *visibleItem(const QString &name) const { return visibleItems(name).value(0); }

    // The row (by its object name) whose text part reads `text`.
    QQuickItem *rowWithText(const QString &rowName, const QString &text) const
    {
        // The text must match exactly, and rows hidden by a search are not found. Look a row up
        // while it is on show.
        for (QQuickItem *row : visibleItems(rowName)) {
            QQuickItem *part = QuickViewHost::find(row, QStringLiteral("entryText"));
            if (part && part->property("text").toString() == text)
                return row;
        }
        return nullptr;
    }

    QStringList rowTexts(const QString &rowName) const
    {
        // Texts are in the order the rows are found, so comparing with a list checks both content
        // and order.
        QStringList texts;
        for (QQuickItem *row : visibleItems(rowName))
            texts.append(QuickViewHost::find(row, QStringLiteral("entryText"))->property("text").toString());
        return texts;
    }

    void pointAt(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        // xdotool wants screen coordinates, so the item's centre is mapped from the item to the
        // screen: for an item 100 by 40 that is its own point (50, 20).
        const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
        // Gives the page a moment to notice the pointer, since some controls show only while it is
        // over their row.
        EventLoop::runFor(50);
    }
    void click(QQuickItem *item)
    {
        // The press lands on whatever lies at the item's centre, so a small control inside a row
        // has to be clicked by its own item, not by the row.
        pointAt(item);
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}));
    }
    void type(const QString &text)
    {
        // Keys are sent 20 ms apart to the focused window. Nothing here picks a field, so click
        // one first.
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}));
    }
    void keys(const QString &keys)
    {
        // Takes xdotool's key names, with modifiers joined by a plus, as in "ctrl+a".
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}));
    }

    // The item that has the keys, and one Tab (or Shift+Tab) awaited until they moved on; sent
    // again where a window another test mapped meanwhile took the key.
    QQuickItem *holder() const { return host->view().activeFocusItem(); }
    bool tab(const QString &key = QStringLiteral("Tab"))
    {
        // Three tries at most. A try is repeated only when the focus stayed put and the window is
        // no longer active, meaning the key went elsewhere.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!host->view().isActive()) {
                host->view().requestActivate();
                if (!EventLoop::runUntil([&] { return host->view().isActive(); }, 5000))
                    return false;
            }
            // Taken after the window is active and just before the key is sent, so a focus change
            // caused by activation is not mistaken for the Tab's work.
            QQuickItem *before = holder();
            if (!run(QStringLiteral("xdotool"), {QStringLiteral("key"), key}))
                return false;
            if (EventLoop::runUntil([&] { return holder() != before; }, 5000))
                return true;
            // The window had the key and the focus still did not move: Tab really does nothing
            // here, and sending it again would only hide that.
            if (host->view().isActive())
                return false;
        }
        return false;
    }
    // Whether the keys are on the control: on it, or on the part of it that takes them (the
    // nearest named item above the holder).
    bool hasKeys(QQuickItem *control) const
    {
        if (!holder())
            return false;
        if (holder() == control)
            return true;
        // The climb starts at the parent, so the holder's own name does not count. It stops at the
        // first named item: a control further up is not reported as having the keys.
        QQuickItem *named = holder()->parentItem();
        while (named && named->objectName().isEmpty())
            named = named->parentItem();
        return named == control;
    }
    // Whether a ring under the control shows, its colour drawn at its left edge.
    bool ringDrawn(QQuickItem *control) const
    {
        // Only the first visible item named "focusRing" under the control is looked at. Passing
        // the window's content item asks about the whole page.
        QQuickItem *ring = QuickViewHost::findIf(control, [](QQuickItem *candidate) {
            return candidate->objectName() == QStringLiteral("focusRing") && candidate->isVisible();
        });
        if (!ring)
            return false;
        // The expected colour is read from the ring itself, through its grouped border property,
        // so the check follows the theme.
        const QColor accent = ring->property("border").value<QObject *>()->property("color").value<QColor>();
        // A rendered frame is examined because an item can be visible by its properties and still
        // be covered or clipped.
        const QImage frame = host->view().grabWindow();
        // One unit in from the left edge at half height, which is on the border and clear of
        // rounded corners.
        const QPointF left = ring->mapToScene(QPointF(1, ring->height() / 2));
        // Scene positions are in logical units but the grabbed image is in device pixels: at a
        // ratio of 2, the point (11, 30) is pixel (22, 60).
        const QColor drawn = frame.pixelColor((left * frame.devicePixelRatio()).toPoint());
        // The three channel differences are added and must stay below 60, which leaves room for
        // blending at the edge: 20 + 20 + 19 passes, 20 + 20 + 20 does not.
        return std::abs(drawn.red() - accent.red()) + std::abs(drawn.green() - accent.green())
            + std::abs(drawn.blue() - accent.blue()) < 60;
    }

    // What another program reads from the clipboard; our process answers while it waits.
    static QString clipboard()
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        // On X11 the owner of the clipboard hands over its content on request. Blocking here would
        // leave xclip waiting for an answer that this very process has to give.
        EventLoop::runUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    // Light and dark pictures of the page, written where PARLUNE_SCREENSHOT_DIR points (if set).
    void screenshots(const QString &name)
    {
        const QString folder = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        // Light is taken first, then dark, so "memory-tab" gives memory-tab-light.png and
        // memory-tab-dark.png.
        for (const bool dark : {false, true}) {
            QuickViewHost::setDark(dark);
            // Lets the page repaint in the new theme before it is grabbed.
            EventLoop::runFor(100);
            EXPECT_TRUE(host->grabTo(QDir(folder).filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))));
        }
        // The test goes on after the pictures, and it goes on in light.
        QuickViewHost::setDark(false);
    }

    // Kept in the fixture so the window lives through the test. It is destroyed with the fixture,
    // after the locals of the test body.
    std::unique_ptr<QuickViewHost> host;
};

TEST_F(ListTabsDesktop, ClipboardTabSearchesCopiesWithAFlashAndDeletes)
{
    ClipboardHistory &history = ClipboardHistory::shared();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // setEntries replaces whatever the shared history held, so row counts do not depend on earlier
    // tests. The entries are now, 90 seconds and two hours old, newest first.
    history.setEntries({{QUuid::createUuid(), QStringLiteral("Buy milk"), QStringLiteral("Dictation"), now},
                        {QUuid::createUuid(), QStringLiteral("The answer is 42"), QStringLiteral("AI Answer"), now.addSecs(-90)},
                        {QUuid::createUuid(), QStringLiteral("echo hi"), QStringLiteral("Trigger"), now.addSecs(-7200)}});
    history.persist();
    show(QStringLiteral("ClipboardTab"));
    screenshots(QStringLiteral("clipboard-tab"));

    EXPECT_EQ(rowTexts(QStringLiteral("clipboardRow")).size(), 3);
    click(visibleItem(QStringLiteral("searchInput")));
    type(QStringLiteral("DICTATION"));
    // "DICTATION" appears in no entry's text; the row is found by its source, whatever the case.
    EXPECT_TRUE(EventLoop::runUntil([&] { return rowTexts(QStringLiteral("clipboardRow")) == QStringList{QStringLiteral("Buy milk")}; }))
        << rowTexts(QStringLiteral("clipboardRow")).join(QLatin1Char('|')).toStdString();
    // The field still has the focus from the click, so selecting all and deleting empties the
    // search as a user would.
    keys(QStringLiteral("ctrl+a"));
    keys(QStringLiteral("BackSpace"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return rowTexts(QStringLiteral("clipboardRow")).size() == 3; }));

    QQuickItem *answer = rowWithText(QStringLiteral("clipboardRow"), QStringLiteral("The answer is 42"));
    click(answer);
    // The flash goes away by itself, so it is checked before the clipboard, whose read starts
    // another program and takes time.
    EXPECT_TRUE(EventLoop::runUntil([&] { return QuickViewHost::find(answer, QStringLiteral("copiedFlash"))->isVisible(); }));
    EXPECT_EQ(clipboard(), QStringLiteral("The answer is 42"));
    EXPECT_EQ(history.entries().size(), 3) << "copying back adds nothing to the history";

    // The trash shows on the row under the pointer and deletes without copying.
    QQuickItem *echo = rowWithText(QStringLiteral("clipboardRow"), QStringLiteral("echo hi"));
    // The trash is hidden until the pointer is over the row, so the row is pointed at first and
    // the trash clicked once it shows.
    pointAt(echo);
    QQuickItem *trash = QuickViewHost::find(echo, QStringLiteral("trashButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return trash->isVisible(); }));
    click(trash);
    EXPECT_TRUE(EventLoop::runUntil([&] { return rowTexts(QStringLiteral("clipboardRow")).size() == 2; }));
    EXPECT_FALSE(rowTexts(QStringLiteral("clipboardRow")).contains(QStringLiteral("echo hi")));
    // A second history built on the same file proves that the deletion reached the disk and not
    // just the page.
    EXPECT_EQ(ClipboardHistory(history.url()).entries().size(), 2);
    EXPECT_EQ(clipboard(), QStringLiteral("The answer is 42"));

    click(visibleItem(QStringLiteral("clearAllButton")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("emptyState")) != nullptr; }));
    // With no entries left the search field goes too, not only the rows.
    EXPECT_EQ(visibleItem(QStringLiteral("searchField")), nullptr);
    EXPECT_TRUE(ClipboardHistory(history.url()).entries().isEmpty());
    screenshots(QStringLiteral("clipboard-tab-empty"));
}

// Without the mouse: Tab goes down the page in reading order, each stop with its ring; Space or
// Return does what a click does, and the row that has the keys shows its trash.
TEST_F(ListTabsDesktop, ClipboardTabWorksFromTheKeyboardAlone)
{
    ClipboardHistory &history = ClipboardHistory::shared();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    history.setEntries({{QUuid::createUuid(), QStringLiteral("Buy milk"), QStringLiteral("Dictation"), now},
                        {QUuid::createUuid(), QStringLiteral("echo hi"), QStringLiteral("Trigger"), now.addSecs(-7200)}});
    history.persist();
    show(QStringLiteral("ClipboardTab"));
    // The pointer away from the rows: a row under it shows its trash as well.
    pointAt(visibleItem(QStringLiteral("countChip")));
    EventLoop::runFor(100);
    // Given the root of the window, this looks for a ring anywhere on the page.
    EXPECT_FALSE(ringDrawn(host->view().contentItem())) << "a ring before any Tab";

    QQuickItem *milk = rowWithText(QStringLiteral("clipboardRow"), QStringLiteral("Buy milk"));
    QQuickItem *echo = rowWithText(QStringLiteral("clipboardRow"), QStringLiteral("echo hi"));
    const struct {
        QQuickItem *control;
        const char *name;
    } order[] = {{visibleItem(QStringLiteral("clearAllButton")), "clear all"},
                 {visibleItem(QStringLiteral("searchField")), "search"},
                 {milk, "first row"}};
    // The keys must be on the stop as soon as tab() returns, while the ring is given up to five
    // seconds to be drawn.
    for (const auto &stop : order) {
        SCOPED_TRACE(stop.name);
        ASSERT_NE(stop.control, nullptr);
        ASSERT_TRUE(tab()) << "Tab moved nothing";
        ASSERT_TRUE(hasKeys(stop.control))
            << "the keys went to " << (holder() ? holder()->objectName().toStdString() : "nothing");
        EXPECT_TRUE(EventLoop::runUntil([&] { return ringDrawn(stop.control); }, 5000)) << "no ring drawn";
    }
    // The row with the keys shows its trash; Space copies the row back.
    QQuickItem *milkTrash = QuickViewHost::find(milk, QStringLiteral("trashButton"));
    EXPECT_TRUE(milkTrash->isVisible());
    // The pointer rests on the count chip, so having the keys is the only thing that can bring out
    // a trash here.
    EXPECT_FALSE(QuickViewHost::find(echo, QStringLiteral("trashButton"))->isVisible());
    keys(QStringLiteral("space"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return QuickViewHost::find(milk, QStringLiteral("copiedFlash"))->isVisible(); }));
    EXPECT_EQ(clipboard(), QStringLiteral("Buy milk"));

    // Tab goes on to the next row, and back with Shift+Tab; Return on the row's trash deletes it.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !QuickViewHost::find(milk, QStringLiteral("copiedFlash"))->isVisible(); }, 10000));
    // Two Tabs lead from the first row to the second, because the first row's trash is a stop
    // between them.
    ASSERT_TRUE(tab());
    ASSERT_TRUE(hasKeys(milkTrash));
    EXPECT_TRUE(EventLoop::runUntil([&] { return ringDrawn(milkTrash); }, 5000));
    ASSERT_TRUE(tab());
    ASSERT_TRUE(hasKeys(echo));
    // With Shift held, X keyboards send ISO_Left_Tab rather than Tab. One step back from the
    // second row lands on the first row itself, not on its trash, as the next Tab shows by
    // reaching that trash.
    ASSERT_TRUE(tab(QStringLiteral("shift+ISO_Left_Tab")));
    ASSERT_TRUE(hasKeys(milk));
    ASSERT_TRUE(tab());
    ASSERT_TRUE(hasKeys(milkTrash));
    keys(QStringLiteral("Return"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return rowTexts(QStringLiteral("clipboardRow")) == QStringList{QStringLiteral("echo hi")}; }))
        << rowTexts(QStringLiteral("clipboardRow")).join(QLatin1Char('|')).toStdString();
    // The history is shared by the whole process, so the entry left over is removed from memory
    // and from disk.
    history.setEntries({});
    history.persist();
}

TEST_F(ListTabsDesktop, DictationsTabCopiesBackIntoTheHistoryAndDeletes)
{
    DictationLog &log = DictationLog::shared();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The second entry has no application, so a search for "slack" can match only the first.
    log.setEntries({{QUuid::createUuid(), now, QStringLiteral("ship the release notes"), 4.2, QStringLiteral("Slack")},
                    {QUuid::createUuid(), now.addSecs(-60), QStringLiteral("call mum tonight"), 65.9, std::nullopt}});
    log.persist();
    // A single hearing of this uncommon word is enough for the vocabulary sheet to have a row.
    PersonalVocabulary::shared().observe(QStringLiteral("Kubernetes"));
    show(QStringLiteral("DictationsTab"));
    screenshots(QStringLiteral("dictations-tab"));

    click(visibleItem(QStringLiteral("searchInput")));
    type(QStringLiteral("slack"));
    EXPECT_TRUE(EventLoop::runUntil([&] {
        return rowTexts(QStringLiteral("dictationRow")) == QStringList{QStringLiteral("ship the release notes")};
    }));
    keys(QStringLiteral("ctrl+a"));
    keys(QStringLiteral("BackSpace"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return rowTexts(QStringLiteral("dictationRow")).size() == 2; }));

    QQuickItem *call = rowWithText(QStringLiteral("dictationRow"), QStringLiteral("call mum tonight"));
    QQuickItem *copy = QuickViewHost::find(call, QStringLiteral("copyButton"));
    click(copy);
    // The button's own label is the sign of success on this page, in place of the flash on the
    // clipboard page.
    EXPECT_TRUE(EventLoop::runUntil([&] { return copy->property("label").toString() == QStringLiteral("Copied!"); }));
    EXPECT_EQ(clipboard(), QStringLiteral("call mum tonight"));
    // Guards the two lines below: first() must not be called on an empty list.
    ASSERT_FALSE(ClipboardHistory::shared().entries().isEmpty());
    // Unlike a copy from the clipboard page, this one adds an entry to the history, at the front
    // and with a source of its own.
    EXPECT_EQ(ClipboardHistory::shared().entries().first().source, QStringLiteral("Dictation re-copy"));
    EXPECT_EQ(ClipboardHistory::shared().entries().first().text, QStringLiteral("call mum tonight"));

    click(QuickViewHost::find(call, QStringLiteral("deleteButton")));
    EXPECT_TRUE(EventLoop::runUntil([&] {
        return rowTexts(QStringLiteral("dictationRow")) == QStringList{QStringLiteral("ship the release notes")};
    }));
    // Reading the default path afresh shows that the shared log wrote the deletion out.
    EXPECT_EQ(DictationLog(DictationLog::defaultPath()).entries().size(), 1);

    // The vocabulary sheet: its terms, and a reset that acts at once.
    click(visibleItem(QStringLiteral("vocabularyButton")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("vocabularyRow")) != nullptr; }));
    screenshots(QStringLiteral("dictations-vocabulary"));
    // No confirmation comes in between: the empty state follows straight from this click.
    click(visibleItem(QStringLiteral("resetVocabularyButton")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("vocabularyEmpty")) != nullptr; }));
    EXPECT_TRUE(PersonalVocabulary::shared().terms().isEmpty());
    click(visibleItem(QStringLiteral("doneButton")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("doneButton")) == nullptr; }));
}

TEST_F(ListTabsDesktop, ConversationsTabOpensOneAndDeletesFromTheRowMenu)
{
    QTemporaryDir dir;
    // This store lives in a temporary directory. The page reaches it through TaskSupervisor, so
    // the pointer has to be set before show().
    ConversationStore store(dir.filePath(QStringLiteral("conversations.json")), nullptr);
    // append() takes no id and adds to the conversation started last, so each startNew() must come
    // right before its own messages.
    const QUuid kept = store.startNew();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("What is <b>bold</b>?"), QDateTime::currentDateTimeUtc()));
    store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Tags stay as typed."), QDateTime::currentDateTimeUtc()));
    const QUuid doomed = store.startNew();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Delete me"), QDateTime::currentDateTimeUtc()));
    TaskSupervisor::shared().conversationStore = &store;
    show(QStringLiteral("ConversationsTab"));
    screenshots(QStringLiteral("conversations-tab"));

    ASSERT_EQ(visibleItems(QStringLiteral("conversationRow")).size(), 2);
    // The newer conversation is listed first: row 0 is the doomed one, row 1 the kept one.
    QQuickItem *keptRow = visibleItems(QStringLiteral("conversationRow")).value(1);
    click(QuickViewHost::find(keptRow, QStringLiteral("title")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("conversationDetail")) != nullptr; }));
    EXPECT_EQ(visibleItems(QStringLiteral("userBubble")).size(), 1);
    EXPECT_EQ(visibleItems(QStringLiteral("assistantBubble")).size(), 1);
    // Tags a user typed are words, drawn as typed.
    QQuickItem *userText = QuickViewHost::find(visibleItem(QStringLiteral("userBubble")), QStringLiteral("messageText"));
    // The plain text of the laid-out document is compared. Had the message been read as markup,
    // the tags would be gone and this would be "What is bold?".
    EXPECT_EQ(userText->property("textDocument").value<QQuickTextDocument *>()->textDocument()->toPlainText(),
              QStringLiteral("What is <b>bold</b>?"));
    screenshots(QStringLiteral("conversations-detail"));
    click(visibleItem(QStringLiteral("backButton")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("conversationList")) != nullptr; }));

    // Rename from the row's menu: the field starts with the shown title and Return stores it; a
    // click on the row meanwhile does not open it.
    click(QuickViewHost::find(keptRow, QStringLiteral("rowMenuButton")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("renameItem")) != nullptr; }));
    click(visibleItem(QStringLiteral("renameItem")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("renameField")) != nullptr; }));
    QQuickItem *field = visibleItem(QStringLiteral("renameField"));
    // No title was ever given, so the one shown comes from the first user message.
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("What is <b>bold</b>?"));
    click(QuickViewHost::find(visibleItems(QStringLiteral("conversationRow")).value(1), QStringLiteral("messageCount")));
    // That nothing opens cannot be awaited as a condition, so the page gets 100 ms in which it
    // could have opened the conversation.
    EventLoop::runFor(100);
    EXPECT_EQ(visibleItem(QStringLiteral("conversationDetail")), nullptr);
    // The click on the row may have taken the keys away; this one puts them back in the field
    // before anything is typed.
    click(field);
    keys(QStringLiteral("ctrl+a"));
    type(QStringLiteral("Markup question"));
    keys(QStringLiteral("Return"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return store.conversation(kept)->title == QStringLiteral("Markup question"); }));
    // Renaming leaves the messages alone.
    EXPECT_EQ(store.conversation(kept)->messages.size(), 2);
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("renameField")) == nullptr; }));

    click(QuickViewHost::find(visibleItems(QStringLiteral("conversationRow")).value(0), QStringLiteral("rowMenuButton")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("deleteItem")) != nullptr; }));
    click(visibleItem(QStringLiteral("deleteItem")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleItems(QStringLiteral("conversationRow")).size() == 1; }));
    // A deleted id gives an empty optional, so the right conversation went and the other stayed.
    EXPECT_FALSE(store.conversation(doomed).has_value());
    EXPECT_TRUE(store.conversation(kept).has_value());

    // Deleting the open conversation from its page returns to a list that is now empty.
    click(QuickViewHost::find(visibleItems(QStringLiteral("conversationRow")).value(0), QStringLiteral("title")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("conversationDetail")) != nullptr; }));
    click(visibleItem(QStringLiteral("deleteConversationButton")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("emptyState")) != nullptr; }));
    EXPECT_TRUE(store.conversations().isEmpty());
    // The supervisor outlives this test and the store does not, so the pointer is cleared before
    // the store is destroyed.
    TaskSupervisor::shared().conversationStore = nullptr;
}

// From the keyboard: Return opens a conversation with the keys on the way back, Return there
// comes back with the keys on its row, and Space opens the row's menu.
TEST_F(ListTabsDesktop, ConversationsTabWorksFromTheKeyboardAlone)
{
    QTemporaryDir dir;
    ConversationStore store(dir.filePath(QStringLiteral("conversations.json")), nullptr);
    store.startNew();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("First question"), QDateTime::currentDateTimeUtc()));
    TaskSupervisor::shared().conversationStore = &store;
    // A failed ASSERT returns early, and the guard clears the pointer even then. Declared after
    // the store, it runs before the store is destroyed.
    const auto unset = qScopeGuard([] { TaskSupervisor::shared().conversationStore = nullptr; });
    show(QStringLiteral("ConversationsTab"));

    QQuickItem *row = visibleItem(QStringLiteral("conversationRow"));
    ASSERT_NE(row, nullptr);
    // The number of stops ahead of the row is left open; ten Tabs are the limit, so a row that
    // cannot be reached fails instead of looping.
    for (int count = 0; count < 10 && !hasKeys(row); ++count)
        ASSERT_TRUE(tab());
    ASSERT_TRUE(hasKeys(row));
    EXPECT_TRUE(EventLoop::runUntil([&] { return ringDrawn(row); }, 5000));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("conversationDetail")) != nullptr; }));
    QQuickItem *back = visibleItem(QStringLiteral("conversationDetail"));
    // Any visible item on the conversation's page may hold the keys, as long as it is not one left
    // behind on the list.
    ASSERT_TRUE(EventLoop::runUntil([&] { return holder() && holder()->isVisible() && QuickViewHost::findIf(back, [&](QQuickItem *candidate) { return candidate == holder(); }); }, 5000))
        << "the keys are not on the conversation's page";
    EXPECT_TRUE(EventLoop::runUntil([&] { return ringDrawn(back); }, 5000));
    // No Tab is sent first: the page must open with the keys already on the control that leads
    // back.
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("conversationList")) != nullptr; }));
    // The same row item is expected to have the keys again, so the user goes on from where they
    // left.
    ASSERT_TRUE(EventLoop::runUntil([&] { return hasKeys(row); }, 5000)) << "the keys did not come back to the row";

    QQuickItem *menuButton = QuickViewHost::find(row, QStringLiteral("rowMenuButton"));
    ASSERT_TRUE(tab());
    ASSERT_TRUE(hasKeys(menuButton));
    keys(QStringLiteral("space"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("renameItem")) != nullptr; }));
    keys(QStringLiteral("Escape"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("renameItem")) == nullptr; }));
}

TEST_F(ListTabsDesktop, MemoryTabClearsOnlyAfterTheConfirmation)
{
    MemoryStore &memory = MemoryStore::shared();
    // The file is written directly, before the page loads. Its two bullet lines become two facts;
    // the heading is not one.
    ASSERT_TRUE(TextFile::writeUtf8(memory.memoryPath(), QStringLiteral("## Facts\n- likes tea\n- works remotely\n")));
    show(QStringLiteral("MemoryTab"));
    screenshots(QStringLiteral("memory-tab"));

    EXPECT_EQ(visibleItems(QStringLiteral("fact")).size(), 2);
    click(visibleItem(QStringLiteral("clearButton")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("cancelClearButton")) != nullptr; }));
    screenshots(QStringLiteral("memory-confirm"));
    click(visibleItem(QStringLiteral("cancelClearButton")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("cancelClearButton")) == nullptr; }));
    // An unreadable file turns into an empty string and fails the check, so cancelling must leave
    // the file in place with its content.
    EXPECT_TRUE(TextFile::readUtf8(memory.memoryPath()).value_or(QString()).contains(QStringLiteral("likes tea")));

    click(visibleItem(QStringLiteral("clearButton")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("confirmClearButton")) != nullptr; }));
    click(visibleItem(QStringLiteral("confirmClearButton")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("noFacts")) != nullptr; }));
    // Clearing removes the file instead of leaving an empty one, and the page must show that as
    // "empty".
    EXPECT_FALSE(QFile::exists(memory.memoryPath()));
    EXPECT_EQ(visibleItem(QStringLiteral("memoryChip"))->property("trailing").toString(), QStringLiteral("empty"));
    EXPECT_NE(visibleItem(QStringLiteral("archiveCard")), nullptr);
}

TEST_F(ListTabsDesktop, MeTabSwitchesBetweenMemoryAndProfiles)
{
    show(QStringLiteral("MeTab"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("memoryTab")) != nullptr; }));
    screenshots(QStringLiteral("me-tab"));

    // The profiles page itself, not the empty state the tab falls back to when the page fails.
    click(visibleItem(QStringLiteral("profilesSegment")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("profilesScroll")) != nullptr; }));
    // The pages replace each other: the memory page must be gone, not just covered.
    EXPECT_EQ(visibleItem(QStringLiteral("memoryTab")), nullptr);
    EXPECT_EQ(visibleItem(QStringLiteral("emptyState")), nullptr);
    click(visibleItem(QStringLiteral("memorySegment")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("memoryTab")) != nullptr; }));
}

// From the keyboard: Tab reaches the segments with their ring and Return picks one; on the
// profiles page Tab goes on to its button, ringed too.
TEST_F(ListTabsDesktop, MeTabSegmentsAndProfilesWorkFromTheKeyboard)
{
    show(QStringLiteral("MeTab"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("memoryTab")) != nullptr; }));
    QQuickItem *memory = visibleItem(QStringLiteral("memorySegment"));
    QQuickItem *profiles = visibleItem(QStringLiteral("profilesSegment"));
    // The first Tab after opening lands on the memory segment and the second on the profiles
    // segment, so the order of the controls is tested along with their rings.
    ASSERT_TRUE(tab());
    ASSERT_TRUE(hasKeys(memory)) << "the keys went to " << (holder() ? holder()->objectName().toStdString() : "nothing");
    EXPECT_TRUE(EventLoop::runUntil([&] { return ringDrawn(memory); }, 5000));
    ASSERT_TRUE(tab());
    ASSERT_TRUE(hasKeys(profiles));
    EXPECT_TRUE(EventLoop::runUntil([&] { return ringDrawn(profiles); }, 5000));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return visibleItem(QStringLiteral("profilesScroll")) != nullptr; }));

    QQuickItem *add = visibleItem(QStringLiteral("emptyAddButton"));
    // The test sets up no profiles of its own, so it accepts whichever add button the page offers:
    // the one of the empty page or the regular one.
    if (!add)
        add = visibleItem(QStringLiteral("addButton"));
    ASSERT_NE(add, nullptr);
    for (int count = 0; count < 10 && !hasKeys(add); ++count)
        ASSERT_TRUE(tab());
    ASSERT_TRUE(hasKeys(add));
    EXPECT_TRUE(EventLoop::runUntil([&] { return ringDrawn(add); }, 5000));
}

} // namespace
