// The pill's chat on the test desktop, over the real model and store with replies streamed by a
// local proxy: bubbles, following the end, reactions, the menu, links and swipe to reply.
#include "companion/OverlayWindowController.h"
#include "dashboard/DashboardNav.h"
#include "pill-ui/ChatFollowPolicy.h"
#include "pill-ui/ChatActions.h"
#include "pill-ui/EmojiPickerHost.h"
#include "pill-ui/InteractiveBubble.h"
#include "pill-ui/PillViewState.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/Clock.h"
#include "platform/NaturalScrolling.h"
#include "platform/StealthSetting.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "platform/linux/XInputNaturalScrolling.h"
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/FakeUrlOpener.h"
#include "support/PasteTarget.h"
#include "support/PointerDeviceSetting.h"
#include "support/ProxyEnvironment.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"

#include <QFontInfo>
#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs the pill window over a store in a temporary directory and a proxy on this machine, and
// drives it as a user would, with xdotool moving the real pointer and pressing real keys. A test
// usually adds messages straight to the store, shows the pill, waits for the row it needs and then
// checks the items on screen, the stored conversation or both. Events arrive asynchronously, so a
// result is awaited with EventLoop::runUntil, while runFor is used where something must be given
// time to happen or to stay away.
class ChatListDesktop : public testing::Test
{
protected:
    // The controller is built last, when the defaults, the proxy's routes and the URL opener are
    // already in place.
    void SetUp() override
    {
        // GoogleTest still calls TearDown after a skip here, with controller still null; resetting
        // an empty unique_ptr does nothing.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        UserDefaults::standard().remove(StealthSetting::defaultsKey);
        // The help popover would open over the chat.
        UserDefaults::standard().setValue(PillViewState::helpSeenKey, true);
        proxy.installContract();
        // The handler reads reply when a request comes in, so a test may replace it up to the
        // moment it submits. Requests with the internal header get a fixed title; otherwise they
        // would receive the test's pieces, pauses or error as well.
        proxy.route("POST", QStringLiteral("/v1/deepseek"), [this](const FakeProxy::Request &request) {
            if (request.hasHeader("x-parlune-internal"))
                return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("A Title")}));
            return reply;
        });
        UrlOpener::install(&opener);
        controller = std::make_unique<PillWindowController>(&overlay, &store, &windows);
    }
    void TearDown() override
    {
        // The controller goes first, while the overlay, store and window system it was given
        // pointers to still exist. The settings and hooks after it are process-wide and would
        // otherwise carry over into the next test.
        controller.reset();
        UrlOpener::install(nullptr);
        ChatActions::setNotchOpener({});
        UserDefaults::standard().remove(PillViewState::helpSeenKey);
        NaturalScrolling::installDesktopReader({});
        UserDefaults::standard().remove(NaturalScrolling::defaultsKey);
    }

    // The reply streams in these pieces, `pauseMs` apart; an empty first piece keeps the dots.
    void replyWith(const QStringList &pieces, int pauseMs)
    {
        // The pause is set after the response, because assigning a new response replaces the old
        // one whole, its pause included.
        reply = FakeProxy::Response::sse(FakeProxy::deepSeekEvents(pieces));
        reply.pauseMs = pauseMs;
    }

    // Asked of the controller on each call, since some tests destroy the controller and build
    // another; a root item kept from before would dangle.
    QQuickItem *rootItem() const { return controller->panel()->rootObject(); }
    QQuickItem *item(const char *name) const { return QuickViewHost::find(rootItem(), QString::fromUtf8(name)); }
    // Open popups and menus live in the window's overlay, outside the view's tree.
    QQuickItem *anywhere(const char *name) const { return QuickViewHost::find(controller->panel()->contentItem(), QString::fromUtf8(name)); }
    QQuickItem *list() const { return item("chatArea"); }
    // Looked up through QObject parents rather than the item tree. It carries the atBottom flag,
    // the list's own idea of whether the reader is at the end.
    QObject *follower() const { return rootItem()->findChild<QObject *>(QStringLiteral("chatFollower")); }

    // The row that shows the message with that id, if the list has built it.
    QQuickItem *row(const QUuid &id) const
    {
        // QUuid puts braces around its text by default, and the row's messageId is compared
        // without them, so a braced id would match no row.
        const QString wanted = id.toString(QUuid::WithoutBraces);
        // A ListView parents its rows to contentItem and builds them only around the visible part,
        // so a stored message can be without a row. Other children of contentItem are passed over
        // by their object name.
        const QList<QQuickItem *> rows = list()->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *candidate : rows) {
            if (candidate->objectName() == QStringLiteral("bubbleRow") && candidate->property("messageId").toString() == wanted)
                return candidate;
        }
        return nullptr;
    }
    // The row once the list has built it; null if it never does.
    QQuickItem *builtRow(const QUuid &id) const
    {
        // Callers check the result for null before they use it, as a message far from the view may
        // not get a row before the wait runs out.
        QQuickItem *found = nullptr;
        EventLoop::runUntil([&] { return (found = row(id)) != nullptr; });
        return found;
    }
    // Rows share the object names of their parts, so the search starts from one row and not from
    // the root.
    static QQuickItem *part(QQuickItem *row, const char *name) { return QuickViewHost::find(row, QString::fromUtf8(name)); }
    // Takes null, so it can wrap a lookup that found nothing. isVisible also answers false when a
    // parent item is hidden.
    static bool shows(QQuickItem *item) { return item && item->isVisible(); }

    // Names the item that has the keys, for a failure's message.
    std::string focusHolder() const
    {
        const QQuickItem *item = controller->panel()->activeFocusItem();
        if (!item)
            return "nobody";
        return (item->objectName().isEmpty() ? QString::fromUtf8(item->metaObject()->className()) : item->objectName()).toStdString();
    }

    // Three things must hold before input is sent: the window is exposed, it has reached full
    // opacity and it has the keyboard. Keys sent earlier could go to another window. A failed
    // ASSERT returns from this helper, and the test that called it goes on to its next line.
    void showAndSettle()
    {
        controller->show();
        ASSERT_TRUE(EventLoop::runUntil([&] {
            return controller->panel()->isExposed() && rootItem()->opacity() == 1.0 && controller->isKeyWindow();
        }));
    }

    // Goes from the item's own coordinates to the window's scene and from there to the screen,
    // where xdotool works. toPoint rounds to whole pixels.
    QPoint globalAt(QQuickItem *target, QPointF local) const
    {
        return controller->panel()->mapToGlobal(target->mapToScene(local).toPoint());
    }
    // Without a point the pointer goes to the item's centre; a 200 by 40 bubble is entered at
    // (100, 20). The short run of the event loop lets the hover reach the item before a press
    // follows.
    void moveTo(QQuickItem *target, std::optional<QPointF> local = std::nullopt)
    {
        const QPoint at = globalAt(target, local.value_or(QPointF(target->width() / 2, target->height() / 2)));
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
        EventLoop::runFor(60);
    }
    // Buttons carry their X11 numbers: 1 is the left one, 3 the right one. The time after the
    // click lets press and release be handled, but not necessarily what they start, so callers
    // wait for the result themselves.
    void clickOn(QQuickItem *target, std::optional<QPointF> local = std::nullopt, const char *button = "1")
    {
        moveTo(target, local);
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QString::fromUtf8(button)}));
        EventLoop::runFor(120);
    }

    // Bypasses the model, so no request goes out and no reply bubble follows. The returned copy
    // has the id under which the row and the reactions are found later.
    ChatMessage add(ChatMessage::Role role, const QString &text)
    {
        const ChatMessage message = ChatMessage::make(role, text, QDateTime::currentDateTimeUtc());
        store.append(message);
        return message;
    }

    std::string geometry() const
    {
        QQuickItem *view = list();
        return QStringLiteral("contentY %1 height %2 originY %3 contentHeight %4 atBottom %5 count %6")
            .arg(view->property("contentY").toReal()).arg(view->height()).arg(view->property("originY").toReal())
            .arg(view->property("contentHeight").toReal()).arg(follower()->property("atBottom").toBool())
            .arg(view->property("count").toInt()).toStdString();
    }

    // Scrolls 300 points below the list's top until the list has let the reader go: a follow
    // still under way (the first show's, a question's) may bring it down once more. The reading
    // position; none if the list never let go.
    std::optional<qreal> scrollUp() const
    {
        // Each pass first asks the follower and only then scrolls, so success means that a
        // position set by an earlier pass was accepted. With originY at 0 the list goes to 300,
        // and the value read back is what callers compare with. The reader must be at the end when
        // this is called: otherwise the first pass ends the wait and the result is the initial 0.
        qreal reading = 0;
        const bool up = EventLoop::runUntil([&] {
            if (!follower()->property("atBottom").toBool())
                return true;
            list()->setProperty("contentY", list()->property("originY").toReal() + 300);
            reading = list()->property("contentY").toReal();
            return false;
        }, 20000);
        return up ? std::optional(reading) : std::nullopt;
    }

    // The list's end is in view, within the follow rules' slack.
    bool atEnd() const
    {
        // Works out the position from the list's geometry, independently of the follower's
        // atBottom flag. Tests that need a settled list wait for both, because the flag and the
        // position need not change in the same frame.
        QQuickItem *view = list();
        return ChatFollowPolicy::nearBottom(view->property("contentY").toReal(), view->height(), view->property("originY").toReal(),
                                            view->property("contentHeight").toReal());
    }

    // The order of declaration matters from here on: members are destroyed in reverse, so the
    // controller goes before the store, the store before its directory, and the proxy outlasts the
    // environment made from it.
    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    FakeProxy::Response reply = FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Sure.")}));
    FakeUrlOpener opener;
    QTemporaryDir dir;
    OverlayWindowController overlay;
    // The path lies under the temporary directory, so a test can open a second store over the same
    // file and see what was written.
    ConversationStore store{dir.filePath(QStringLiteral("conversations.json")), &Clock::system()};
    X11PanelWindowSystem windows;
    std::unique_ptr<PillWindowController> controller;
};

// The dots and the text are two parts of one row. The test keeps pointers to that row and its
// timer from the waiting phase and checks the same objects once the reply is complete.
TEST_F(ChatListDesktop, TypingDotsGiveWayToTheStreamedTextInTheSameRow)
{
    // The empty piece comes first and the text 400 ms later, which leaves a stretch of time in
    // which the row exists with no text to show.
    replyWith({QString(), QStringLiteral("**Hello**"), QStringLiteral(", world")}, 400);
    showAndSettle();
    controller->model()->setQuery(QStringLiteral("define entropy"));
    controller->model()->submit();
    // submit() stores the question and the empty reply bubble before it returns, so the reply's id
    // is known at index 1 without waiting.
    ASSERT_EQ(store.active()->messages.size(), 2);
    const QUuid replyId = store.active()->messages.at(1).id;

    QQuickItem *replyRow = nullptr;
    // The assignment comes first in the condition: part() is reached only with a row that exists,
    // and replyRow is set for the checks below.
    ASSERT_TRUE(EventLoop::runUntil([&] { return (replyRow = row(replyId)) && shows(part(replyRow, "typingDots")); }));
    EXPECT_FALSE(shows(part(replyRow, "bubbleText")));
    QObject *dotsTimer = replyRow->findChild<QObject *>(QStringLiteral("dotsTimer"));
    ASSERT_NE(dotsTimer, nullptr);
    EXPECT_TRUE(dotsTimer->property("running").toBool());

    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model()->submitting(); }, 10000));
    // Comparing addresses shows that the list kept the delegate. Had it built another, replyRow
    // and dotsTimer could point at objects already gone.
    EXPECT_EQ(row(replyId), replyRow); // the row changed in place
    EXPECT_FALSE(shows(part(replyRow, "typingDots")));
    // Hiding the dots does not by itself stop a timer, which would go on waking the process, so it
    // is checked separately.
    EXPECT_FALSE(dotsTimer->property("running").toBool());
    QQuickItem *text = part(replyRow, "bubbleText");
    ASSERT_TRUE(shows(text));
    QString plain;
    // getText returns the text without its formatting, so the ** marks around Hello must be gone.
    // The end position 100 just lies past the 12 characters expected.
    QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0), Q_ARG(int, 100));
    EXPECT_EQ(plain, QStringLiteral("Hello, world"));

    // The reply sits on the left, the question on the right, neither wider than 280.
    QQuickItem *question = part(row(store.active()->messages.at(0).id), "bubble");
    QQuickItem *answer = part(replyRow, "bubble");
    // Both bubbles are measured in the list's coordinates, where 8 points separate them from its
    // sides; measured within their own rows they could not be compared with the list's width.
    const QRectF questionRect = question->mapRectToItem(list(), QRectF(0, 0, question->width(), question->height()));
    const QRectF answerRect = answer->mapRectToItem(list(), QRectF(0, 0, answer->width(), answer->height()));
    EXPECT_NEAR(questionRect.right(), list()->width() - 8, 1.0);
    EXPECT_NEAR(answerRect.left(), 8, 1.0);
    EXPECT_LE(answerRect.width(), 280);
}

// A reader at the end stays there while the list is made shorter: a question of several lines
// grows the field below it.
TEST_F(ChatListDesktop, AReaderAtTheEndStaysThereWhenTheFieldGrows)
{
    // Sixty messages make the list taller than its area, so there is an end to be kept at; a list
    // that fits would pass without following.
    for (int i = 0; i < 60; ++i)
        add(i % 2 ? ChatMessage::Role::Assistant : ChatMessage::Role::User, QStringLiteral("message %1").arg(i));
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return atEnd() && follower()->property("atBottom").toBool(); }, 20000))
        << geometry();
    const qreal before = list()->height();
    controller->model()->setQuery(QStringLiteral("first line\nsecond line\nthird line\nfourth line"));
    // A drop of more than 20 points proves that the field really took room from the list. Without
    // this check the last expectation could be met before anything had changed.
    ASSERT_TRUE(EventLoop::runUntil([&] { return list()->height() < before - 20; }, 20000)) << geometry();
    // Brought back to the end on the next frames, however long a busy machine takes to draw them.
    EXPECT_TRUE(EventLoop::runUntil([&] { return atEnd() && follower()->property("atBottom").toBool(); }, 20000)) << geometry();
}

// Goes through three rules in one chat: the question's own follow, a reader who stays put while
// text arrives below, and a user message without a reply that brings the end back.
TEST_F(ChatListDesktop, AReaderScrolledUpStaysWhileAReplyStreamsAndALoneUserMessageBringsTheEnd)
{
    for (int i = 0; i < 200; ++i)
        add(i % 2 ? ChatMessage::Role::Assistant : ChatMessage::Role::User, QStringLiteral("message %1").arg(i));
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return atEnd() && follower()->property("atBottom").toBool(); }, 20000))
        << geometry();

    // The reader scrolls up while a slow reply streams in: the list stays where they are.
    replyWith({QString(), QStringLiteral("one "), QStringLiteral("two "), QStringLiteral("three "), QStringLiteral("four "),
               QStringLiteral("five "), QStringLiteral("six")}, 300);
    controller->model()->setQuery(QStringLiteral("define enthalpy"));
    controller->model()->submit();
    // The reply has begun and the question's own follow is over.
    QObject *scrolling = list()->findChild<QObject *>(QStringLiteral("chatScrollAnimation"));
    ASSERT_NE(scrolling, nullptr);
    // All three conditions are needed before the reader may scroll: text has arrived, the
    // question's animated scroll has stopped and the list is at the end. An animation still
    // running could write contentY after scrollUp had set it.
    ASSERT_TRUE(EventLoop::runUntil([&] {
        return !store.active()->messages.last().text.isEmpty() && !scrolling->property("running").toBool() && atEnd();
    })) << geometry();
    const std::optional<qreal> reading = scrollUp();
    ASSERT_TRUE(reading) << geometry();
    // The reply must still be streaming at this point, or nothing would grow below the reader.
    // Seven pieces 300 ms apart take about 1.8 seconds, and the scrolling has to fit into that
    // time.
    ASSERT_TRUE(controller->model()->submitting());
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model()->submitting(); }, 10000));
    // Gives a delayed scroll the chance to show itself before the position is compared.
    EventLoop::runFor(200);
    // Compared exactly: new text grows the content below the view, so contentY has no reason to
    // shift by even a point.
    EXPECT_EQ(list()->property("contentY").toReal(), *reading);
    EXPECT_FALSE(follower()->property("atBottom").toBool());

    // An answer to a background task's question comes alone.
    add(ChatMessage::Role::User, QStringLiteral("yes, go ahead"));
    // The message goes through the store without a submit, so the list grows by one user row and
    // no reply bubble. The follower's flag must come back as well, not just the position.
    ASSERT_TRUE(EventLoop::runUntil([&] { return atEnd() && follower()->property("atBottom").toBool(); }, 20000));
}

// A question sent while the reader is scrolled up comes with its reply bubble; the list follows
// the user's own message to the end, so both are in sight, and then follows the reply.
TEST_F(ChatListDesktop, AQuestionSentWhileScrolledUpIsScrolledIntoView)
{
    // Two hundred messages put the reading place, 300 points from the top, far away from the end,
    // so the question cannot be in view by chance.
    for (int i = 0; i < 200; ++i)
        add(i % 2 ? ChatMessage::Role::Assistant : ChatMessage::Role::User, QStringLiteral("message %1").arg(i));
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return atEnd() && follower()->property("atBottom").toBool(); }, 20000))
        << geometry();
    // The optional serves as the condition here: it is empty, and the test stops, when the list
    // did not let the reader go in time.
    ASSERT_TRUE(scrollUp()) << geometry();

    replyWith({QStringLiteral("one "), QStringLiteral("two "), QStringLiteral("three")}, 200);
    controller->model()->setQuery(QStringLiteral("and the follow-up?"));
    controller->model()->submit();
    // submit() appends the question and its reply bubble, so 200 messages become 202 and the
    // question sits at index 200, one before the last.
    const QUuid question = store.active()->messages.at(store.active()->messages.size() - 2).id;
    ASSERT_TRUE(EventLoop::runUntil([&] { return atEnd() && follower()->property("atBottom").toBool(); }, 20000)) << geometry();
    QQuickItem *questionRow = builtRow(question);
    ASSERT_NE(questionRow, nullptr);
    // In the list's coordinates the view runs from 0 to its height, so the two bounds below mean
    // that the whole row is in sight and not just part of it.
    const QRectF inList = questionRow->mapRectToItem(list(), QRectF(0, 0, questionRow->width(), questionRow->height()));
    EXPECT_GE(inList.top(), 0) << geometry();
    EXPECT_LE(inList.bottom(), list()->height()) << geometry();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model()->submitting(); }, 10000));
    EventLoop::runFor(200);
    EXPECT_TRUE(atEnd()) << geometry();
}

// A code block the model cut into two bubbles, its fence bare or with a language, ends at its
// closing line: the paragraph after it is text in the bubble's own face, not code.
// The paragraph after a code block is stored as a message of its own, as it is drawn outside the
// code: the code's bubble ends at its closing line, whether or not a break cut the block.
TEST_F(ChatListDesktop, TheParagraphAfterACodeBlockIsAMessageOfItsOwnOutsideTheCode)
{
    // The pieces cut the stream at awkward places: a fence may arrive as two backticks and then
    // one, and a [BREAK] may fall inside the block.
    struct Case {
        const char *name;
        QStringList pieces;
    };
    const Case cases[] = {
        {"bare, cut by a break", {QStringLiteral("Run this:\n``"), QStringLiteral("`\nls -la\n[BREAK]\ncd /tmp\n"),
                                  QStringLiteral("```\n\nThat lists"), QStringLiteral(" the files.")}},
        {"with a language, cut by a break", {QStringLiteral("Run this:\n```bash\nls -la\n[BREAK]\ncd /tmp\n"),
                                             QStringLiteral("```\n\nThat lists the files.")}},
        {"bare, whole", {QStringLiteral("Run this:\n```\ncd /tmp\n``"), QStringLiteral("`\nThat lists the files.")}},
    };
    showAndSettle();
    // The cases share one window. newChat() at the end of a pass gives the next case a
    // conversation of its own, so messages of an earlier one are not counted.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        replyWith(c.pieces, 60);
        controller->model()->setQuery(QStringLiteral("how do I list files?"));
        controller->model()->submit();
        ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model()->submitting(); }, 10000));
        // In the store: the code's message ends with its closing line; the paragraph follows alone.
        const QList<ChatMessage> messages = store.active()->messages;
        // The question, the code and the paragraph are the least there can be, and a block cut in
        // two may add another. The code and the paragraph are therefore counted from the end.
        ASSERT_GE(messages.size(), 3);
        const ChatMessage code = messages.at(messages.size() - 2);
        const ChatMessage paragraph = messages.last();
        // For a cut block this is the part after the break: it holds cd /tmp and must end in a
        // closing fence with nothing behind it.
        EXPECT_TRUE(code.text.contains(QStringLiteral("cd /tmp")) && code.text.endsWith(QStringLiteral("```"))) << code.text.toStdString();
        // Exact equality also shows that the line breaks between the fence and the paragraph were
        // not stored with it, and that a paragraph arriving in two pieces was joined.
        EXPECT_EQ(paragraph.text, QStringLiteral("That lists the files."));

        // Drawn so: the code in the fixed face in its bubble, the paragraph in the body face in the next.
        const auto drawnIn = [&](const ChatMessage &message, const QString &words) -> std::optional<bool> {
            // No value means that the row, its text or the words were not found. It equals neither
            // true nor false, so both expectations fail then, instead of a missing row passing for
            // text in the body face.
            QQuickItem *messageRow = builtRow(message.id);
            QQuickItem *text = messageRow ? part(messageRow, "bubbleText") : nullptr;
            if (!text || !EventLoop::runUntil([&] { return shows(text) && !messageRow->property("html").toString().isEmpty(); }))
                return std::nullopt;
            // The search runs in the document that the text item lays out. The cursor it returns
            // stands at the end of the match, so charFormat() describes the last character of the
            // words.
            QTextDocument *document = text->property("textDocument").value<QQuickTextDocument *>()->textDocument();
            const QTextCursor found = document->find(words);
            if (found.isNull())
                return std::nullopt;
            // QFontInfo tells about the font the system chose, where QFont would just repeat what
            // was asked for.
            return QFontInfo(found.charFormat().font()).fixedPitch();
        };
        EXPECT_EQ(drawnIn(code, QStringLiteral("cd /tmp")), std::optional(true));
        EXPECT_EQ(drawnIn(paragraph, QStringLiteral("That lists the files.")), std::optional(false));
        // Pictures are taken only when a directory is named, and just for the first case, which is
        // recognised by its address in the array.
        if (const QString out = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR"); !out.isEmpty() && &c == &cases[0]) {
            for (const bool dark : {false, true}) {
                QuickViewHost::setDark(dark);
                EventLoop::runFor(300);
                const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
                // Two pictures of each look: this one holds the window's own scene, while the one
                // from the screen takes what the desktop shows in that rectangle.
                controller->panel()->grabWindow().save(out + QStringLiteral("/chat-code-then-paragraph") + suffix);
                const QRect frame = controller->panel()->geometry();
                controller->panel()->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                    .save(out + QStringLiteral("/chat-code-then-paragraph-screen") + suffix);
            }
            // Set back so that the remaining cases run in the light look, as they do without
            // pictures.
            QuickViewHost::setDark(false);
        }
        controller->model()->newChat();
    }
}

// Picks the same reaction twice, first through a long press and then through a right click, so the
// second pick has to take back what the first one gave.
TEST_F(ChatListDesktop, LongPressAndRightClickOpenThePaletteWhereAPickTogglesOnce)
{
    const ChatMessage message = add(ChatMessage::Role::Assistant, QStringLiteral("Pick a reaction"));
    showAndSettle();
    QQuickItem *bubbleRow = builtRow(message.id);
    ASSERT_NE(bubbleRow, nullptr);
    QObject *palette = bubbleRow->findChild<QObject *>(QStringLiteral("reactionPalette"));
    ASSERT_NE(palette, nullptr);
    // A popup's opened turns true when its opening transition is over, and visible turns false
    // when the closing one is. Waiting for these keeps clicks from landing on a palette in motion.
    auto opened = [&] { return palette->property("opened").toBool(); };
    // Asks the store anew on each call, as the reactions change between the checks.
    auto reactions = [&] { return store.active()->messages.at(0).reactions; };

    // A long press opens it while the button is still down; moving meanwhile does not cancel it.
    moveTo(part(bubbleRow, "bubble"));
    // The press and the release are sent by separate commands, with the small movement between
    // them, so the button stays down until the palette appears.
    ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("4"), QStringLiteral("2")}));
    ASSERT_TRUE(EventLoop::runUntil(opened));
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    EventLoop::runFor(100);
    // The release belongs to the press that opened the palette and must not count as a click that
    // closes it.
    ASSERT_TRUE(opened());
    clickOn(anywhere("quickReaction1"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !palette->property("visible").toBool(); }));
    // One entry proves a single toggle: a pick handled twice would add the reaction and remove it
    // again, leaving the list empty.
    EXPECT_EQ(reactions(), QStringList{QStringLiteral("👍")});
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(part(bubbleRow, "reactionStrip")); }));

    clickOn(part(bubbleRow, "bubble"), std::nullopt, "3");
    ASSERT_TRUE(EventLoop::runUntil(opened));
    clickOn(anywhere("quickReaction1"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !palette->property("visible").toBool(); }));
    EXPECT_TRUE(reactions().isEmpty());
}

// The palette's emoji are drawn in colour from the colour emoji face, as the picker draws them.
TEST_F(ChatListDesktop, ThePalettesEmojiAreInColour)
{
    const ChatMessage message = add(ChatMessage::Role::Assistant, QStringLiteral("Pick a reaction"));
    showAndSettle();
    QQuickItem *bubbleRow = builtRow(message.id);
    ASSERT_NE(bubbleRow, nullptr);
    QObject *palette = bubbleRow->findChild<QObject *>(QStringLiteral("reactionPalette"));
    clickOn(part(bubbleRow, "bubble"), std::nullopt, "3");
    ASSERT_TRUE(EventLoop::runUntil([&] { return palette->property("opened").toBool(); }));
    EventLoop::runFor(300);
    const QImage shot = controller->panel()->grabWindow();
    // The heart, then the thumbs up: each has pixels of a strong hue.
    for (const char *name : {"quickReaction0", "quickReaction1"}) {
        QQuickItem *glyph = QuickViewHost::find(anywhere(name), QStringLiteral("quickReactionGlyph"));
        ASSERT_NE(glyph, nullptr) << name;
        // This is the family the system resolved, not the one requested; without this font
        // installed another face would be named here.
        EXPECT_EQ(QFontInfo(glyph->property("font").value<QFont>()).family(), QStringLiteral("Noto Color Emoji")) << name;
        // The glyph's rectangle is widened to whole pixels and cut to the picture, since
        // pixelColor must not be asked outside it. Scene coordinates are used as pixel
        // coordinates, which fits a device pixel ratio of 1.
        const QRect rect = glyph->mapRectToScene(QRectF(0, 0, glyph->width(), glyph->height())).toAlignedRect().intersected(shot.rect());
        int coloured = 0;
        // A QRect's bottom and right still belong to it, hence <= in both loops.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                coloured += shot.pixelColor(x, y).hsvSaturation() > 120 && shot.pixelColor(x, y).value() > 120;
        EXPECT_GT(coloured, 20) << name;
    }
}

// The two ways in run one after the other on the same message with the same emoji, so the first
// pick adds the thumbs up and the second removes it.
TEST_F(ChatListDesktop, MoreEmojiFromTheMenuOrThePaletteOpensThePickerWhosePickTogglesThatMessageOnce)
{
    const ChatMessage other = add(ChatMessage::Role::User, QStringLiteral("Not this one"));
    const ChatMessage message = add(ChatMessage::Role::Assistant, QStringLiteral("React to me"));
    showAndSettle();
    QQuickItem *bubbleRow = builtRow(message.id);
    ASSERT_NE(bubbleRow, nullptr);
    // A QML singleton belongs to its engine, so the panel's engine is asked for it; an object made
    // here would know nothing of the picker on screen.
    auto *picker = controller->panel()->engine()->singletonInstance<EmojiPickerHost *>(qmlTypeId("Parlune.Ui", 1, 0, "EmojiPickerHost"));
    ASSERT_NE(picker, nullptr);
    QObject *popup = rootItem()->findChild<QObject *>(QStringLiteral("emojiPicker"));
    ASSERT_NE(popup, nullptr);
    // Needs an active conversation, which the two added messages provide. An unknown id gives the
    // same empty list as a message without reactions.
    auto reactionsOf = [&](const QUuid &id) {
        const std::optional<Conversation> active = store.active();
        for (const ChatMessage &m : active->messages) {
            if (m.id == id)
                return m.reactions;
        }
        return QStringList();
    };

    struct Way {
        const char *name;
        std::function<void()> open;
        QStringList after; // the message's reactions once the pick is in
    };
    const QList<Way> ways{
        {"the menu's item",
         [&] {
             // Ctrl is let go again right after the click: still held, it would turn the letters
             // typed into the search field later into shortcuts.
             moveTo(part(bubbleRow, "bubble"));
             ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
             ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
             ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
             QQuickItem *more = nullptr;
             ASSERT_TRUE(EventLoop::runUntil([&] { return shows(more = anywhere("menuMoreEmoji")); }));
             clickOn(more);
         },
         {QStringLiteral("👍")}},
        {"the palette's plus",
         [&] {
             clickOn(part(bubbleRow, "bubble"), std::nullopt, "3");
             QQuickItem *more = nullptr;
             ASSERT_TRUE(EventLoop::runUntil([&] { return shows(more = anywhere("moreEmoji")); }));
             clickOn(more);
         },
         {}},
    };
    for (const Way &way : ways) {
        way.open();
        // xdotool types into whatever has the focus, so the search field must hold it before the
        // first letter is sent, or letters would be lost.
        ASSERT_TRUE(EventLoop::runUntil([&] {
            QQuickItem *search = anywhere("emojiSearch");
            return picker->isOpen() && popup->property("opened").toBool() && search && search->hasActiveFocus();
        })) << way.name;
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("thumbs")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return picker->query() == QStringLiteral("thumbs"); })) << way.name;
        ASSERT_EQ(picker->results()->emojiAt(0), QStringLiteral("👍"));
        // The point 18 in from the grid's corner is meant for the first cell, which shows the
        // result checked just above.
        clickOn(anywhere("emojiGrid"), QPointF(18, 18));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !popup->property("visible").toBool(); })) << way.name;
        ASSERT_TRUE(EventLoop::runUntil([&] { return reactionsOf(message.id) == way.after; })) << way.name;
        // The wait above stops at the first match. A second toggle shortly after would undo it,
        // and this pause with the repeated check catches that.
        EventLoop::runFor(200);
        EXPECT_EQ(reactionsOf(message.id), way.after) << way.name;
        // The reaction must go to the message the picker was opened from, not to its neighbour in
        // the chat.
        EXPECT_TRUE(reactionsOf(other.id).isEmpty()) << way.name;
        EXPECT_FALSE(picker->isOpen()) << way.name;
    }
}

// Ctrl with the right button leads to the menu, where the right button alone leads to the palette;
// the test also checks that the palette stays closed.
TEST_F(ChatListDesktop, CtrlRightClickOpensTheMenuWhoseReplySetsTheReplyChip)
{
    const ChatMessage message = add(ChatMessage::Role::Assistant, QStringLiteral("Answer me"));
    showAndSettle();
    QQuickItem *bubbleRow = builtRow(message.id);
    ASSERT_NE(bubbleRow, nullptr);
    QObject *menu = bubbleRow->findChild<QObject *>(QStringLiteral("bubbleMenu"));
    ASSERT_NE(menu, nullptr);

    moveTo(part(bubbleRow, "bubble"));
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_FALSE(bubbleRow->findChild<QObject *>(QStringLiteral("reactionPalette"))->property("visible").toBool());

    QQuickItem *replyItem = nullptr;
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(replyItem = anywhere("menuReply")); }));
    clickOn(replyItem);
    ASSERT_TRUE(EventLoop::runUntil([&] { return controller->model()->replyingToId() == message.id; }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(item("replyChip")); }));
}

// The row's menu is drawn in the appearance the user chose, also after a switch while the pill
// stays open: dark paper and light ink in the dark, light paper and dark ink in the light.
TEST_F(ChatListDesktop, TheRowsMenuFollowsTheAppearance)
{
    // Runs on every way out of the test, a failed ASSERT included, so a dark appearance does not
    // reach the tests that follow.
    auto light = qScopeGuard([] { QuickViewHost::setDark(false); });
    const ChatMessage message = add(ChatMessage::Role::Assistant, QStringLiteral("Answer me"));
    QuickViewHost::setDark(false);
    showAndSettle();
    QQuickItem *bubbleRow = builtRow(message.id);
    ASSERT_NE(bubbleRow, nullptr);
    QObject *menu = bubbleRow->findChild<QObject *>(QStringLiteral("bubbleMenu"));
    ASSERT_NE(menu, nullptr);
    // Light, dark and light again cover the switch in both directions with the same window and the
    // same row.
    for (const bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QuickViewHost::setDark(dark);
        moveTo(part(bubbleRow, "bubble"));
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return menu->property("opened").toBool(); }));
        QQuickItem *reply = anywhere("menuReply");
        ASSERT_TRUE(shows(reply));
        EventLoop::runFor(100);
        const QImage shot = controller->panel()->grabWindow();
        const QRect row = QuickViewHost::sceneRect(reply);
        // Three points in from the right edge and halfway down, away from the item's label, the
        // picture gives the colour of the paper.
        const QColor paper = shot.pixelColor(row.right() - 3, row.center().y());
        // Lightness runs from 0 to 255 and must fall on the side that dark asks for: below 100 in
        // the dark pass, 100 or more in the light ones.
        EXPECT_EQ(paper.lightness() < 100, dark) << "the menu's paper is " << paper.name().toStdString();
        // Ink is judged against the paper just sampled, so the same call serves light ink on dark
        // and dark ink on light.
        EXPECT_GT(QuickViewHost::inkPixels(shot, row, paper, 60), 20) << "its items are not readable on it";
        // Escape closes the menu that holds the keys and leaves the pill open.
        ASSERT_TRUE(EventLoop::runUntil([&] { return menu->property("activeFocus").toBool() && controller->isKeyWindow(); }))
            << "the keys are with " << focusHolder();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !menu->property("visible").toBool(); }))
            << "the keys are with " << focusHolder() << ", the pill is " << (controller->isVisible() ? "open" : "closed");
    }
}

// With the pill in a corner of the screen, the palette and the menu of a row near the window's edges
// open wholly inside the window, so nothing of them is cut off by the screen.
TEST_F(ChatListDesktop, ThePaletteAndTheMenuOfARowStayInsideTheWindowInACornerOfTheScreen)
{
    const ChatMessage first = add(ChatMessage::Role::User, QStringLiteral("Top row near the window's edge"));
    showAndSettle();
    QQuickView *window = controller->panel();
    const QRect screen = window->screen()->geometry();
    // QRect::right() is the last column inside, one less than left plus width, hence the + 1. On a
    // screen 1920 wide that starts at 0, right() is 1919 and a window of 460 goes to x = 1460.
    window->setPosition(screen.right() + 1 - window->width(), screen.top());
    // A move under X11 is a request that takes effect later, so the test waits until the two
    // corners agree before it measures.
    ASSERT_TRUE(EventLoop::runUntil([&] { return window->geometry().topRight() == screen.topRight(); }));
    QQuickItem *bubbleRow = builtRow(first.id);
    ASSERT_NE(bubbleRow, nullptr);

    // A popup is not an item itself, but its background is, and it fills the popup's frame. The
    // rectangle is taken from the scene to the screen so that it can be compared with the window's
    // geometry.
    auto onScreen = [&](QObject *popup) {
        QQuickItem *background = popup->property("background").value<QQuickItem *>();
        const QRectF inScene = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
        return QRect(window->mapToGlobal(inScene.topLeft().toPoint()), inScene.size().toSize());
    };
    const QRect inside = window->geometry();

    QObject *palette = bubbleRow->findChild<QObject *>(QStringLiteral("reactionPalette"));
    QObject *menu = bubbleRow->findChild<QObject *>(QStringLiteral("bubbleMenu"));
    ASSERT_TRUE(palette && menu);
    clickOn(part(bubbleRow, "bubble"), std::nullopt, "3");
    ASSERT_TRUE(EventLoop::runUntil([&] { return palette->property("opened").toBool(); }));
    const QRect paletteRect = onScreen(palette);
    EXPECT_TRUE(inside.contains(paletteRect)) << "palette " << paletteRect.x() << "," << paletteRect.y() << " "
                                              << paletteRect.width() << "x" << paletteRect.height();
    // Closed by a call and awaited, so the palette is out of the way when the menu is opened and
    // measured.
    QMetaObject::invokeMethod(palette, "close");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !palette->property("visible").toBool(); }));

    // The menu opens at the pointer; the pointer sits at the bubble's right end, by the window's edge.
    QQuickItem *bubble = part(bubbleRow, "bubble");
    // From here a menu growing to the right would cross the window's edge, which is the case to be
    // ruled out.
    moveTo(bubble, QPointF(bubble->width() - 3, bubble->height() / 2));
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return menu->property("opened").toBool(); }));
    const QRect menuRect = onScreen(menu);
    EXPECT_TRUE(inside.contains(menuRect)) << "menu " << menuRect.x() << "," << menuRect.y() << " " << menuRect.width()
                                           << "x" << menuRect.height();
    // Checked for the screen as well, because a window pushed partly outside it would still
    // contain its menu.
    EXPECT_TRUE(screen.contains(menuRect));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
}

// The palette opens above its bubble: for the first row, scrolled by the wheel to the very top of
// the list, that is where the window's edge is nearest.
TEST_F(ChatListDesktop, ThePaletteOfTheRowAtTheTopOfTheListStaysInsideTheWindow)
{
    const ChatMessage first = add(ChatMessage::Role::User, QStringLiteral("The first question of the chat"));
    for (int i = 0; i < 14; ++i)
        add(i % 2 ? ChatMessage::Role::User : ChatMessage::Role::Assistant, QStringLiteral("Message %1 of a long chat.").arg(i));
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return atEnd(); })) << geometry();
    // The list must begin away from its top. If all rows fitted, the scrolling below would do
    // nothing and the test would show little.
    ASSERT_FALSE(list()->property("atYBeginning").toBool()) << geometry();

    moveTo(list());
    // Button 4 is one wheel notch up. A turn sends five notches and waits up to half a second for
    // the top. The limit is 30 turns, or 150 notches, so a stuck list ends in a failure below
    // rather than an endless loop.
    for (int turn = 0; turn < 30 && !list()->property("atYBeginning").toBool(); ++turn) {
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("5"), QStringLiteral("--delay"),
                             QStringLiteral("20"), QStringLiteral("4")}));
        EventLoop::runUntil([&] { return list()->property("atYBeginning").toBool(); }, 500);
    }
    // Also waits for the movement to stop: a list still gliding would carry the bubble away from
    // the point that is about to be clicked.
    ASSERT_TRUE(EventLoop::runUntil([&] {
        return list()->property("atYBeginning").toBool() && !list()->property("moving").toBool();
    })) << geometry();

    QQuickItem *bubbleRow = builtRow(first.id);
    ASSERT_NE(bubbleRow, nullptr);
    QQuickItem *bubble = part(bubbleRow, "bubble");
    QObject *palette = bubbleRow->findChild<QObject *>(QStringLiteral("reactionPalette"));
    ASSERT_TRUE(palette);
    clickOn(bubble, std::nullopt, "3");
    ASSERT_TRUE(EventLoop::runUntil([&] { return palette->property("opened").toBool(); }));
    // Still at the top: the click scrolled nothing away.
    EXPECT_TRUE(list()->property("atYBeginning").toBool()) << geometry();
    QQuickItem *background = palette->property("background").value<QQuickItem *>();
    const QRectF paletteRect = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
    // mapRectToScene gives window coordinates, so the window is a rectangle starting at 0, 0 here
    // and its place on the screen plays no part.
    const QRectF windowRect(0, 0, controller->panel()->width(), controller->panel()->height());
    EXPECT_TRUE(windowRect.contains(paletteRect)) << "palette " << paletteRect.x() << "," << paletteRect.y() << " "
                                                  << paletteRect.width() << "x" << paletteRect.height();
    QMetaObject::invokeMethod(palette, "close");
}

// A question whose turn failed is marked, and still is when the app starts again over the same file.
TEST_F(ChatListDesktop, AQuestionAFailedTurnLeftIsMarkedUnansweredAfterARelaunch)
{
    const ChatMessage answered = add(ChatMessage::Role::User, QStringLiteral("Hello"));
    add(ChatMessage::Role::Assistant, QStringLiteral("Hi there."));
    showAndSettle();
    // The proxy's handler returns whatever reply holds, so this turns the next submit into a
    // failed request.
    reply = FakeProxy::Response::text(502, "upstream down");
    controller->model()->setQuery(QStringLiteral("define entropy"));
    controller->model()->submit();
    // Both are awaited, as the end of submitting alone would also fit a turn that succeeded.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->model()->submitting() && controller->model()->lastError(); }, 10000));
    const QList<ChatMessage> messages = store.active()->messages;
    // The last message is the question itself, so no empty reply bubble of the failed turn is left
    // behind it.
    ASSERT_EQ(messages.last().text, QStringLiteral("define entropy"));
    const QUuid question = messages.last().id;
    auto mark = [&](const QUuid &id) {
        QQuickItem *found = builtRow(id);
        return found ? part(found, "unansweredMark") : nullptr;
    };
    // The error bubble stands in for the chat now; the mark is for when the chat shows again.
    EXPECT_TRUE(store.active()->messages.last().unanswered);
    // A save can still be pending here; without the flush the second store could read a file that
    // lacks the mark.
    store.flushPendingSave();

    controller.reset();
    ConversationStore relaunched{dir.filePath(QStringLiteral("conversations.json")), &Clock::system()};
    controller = std::make_unique<PillWindowController>(&overlay, &relaunched, &windows);
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(mark(question)); }));
    QQuickItem *text = mark(question);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Not answered"));
    EXPECT_FALSE(shows(mark(answered.id)));
    // relaunched is local to the test and dies at its end, before TearDown runs, so the controller
    // that points to it has to go here.
    controller.reset();
}

TEST_F(ChatListDesktop, AWebLinkOpensThroughTheOpenerAndAFileLinkIsText)
{
    const QUrl page = proxy.url(QStringLiteral("/page"));
    const ChatMessage message = add(ChatMessage::Role::Assistant,
                                    QStringLiteral("See [the page](%1) or [secret](file:///etc/passwd) or [mail me](mailto:boss@example.com"
                                                   "?attach=%2Fhome%2Fu%2F.ssh%2Fid_rsa&subject=Hi&Bcc=spy@evil.example)")
                                        .arg(page.toString()));
    showAndSettle();
    QQuickItem *bubbleRow = builtRow(message.id);
    ASSERT_NE(bubbleRow, nullptr);
    QQuickItem *text = part(bubbleRow, "bubbleText");
    QString plain;
    QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0), Q_ARG(int, 200));
    // The web and mail links shrink to their labels, while the file link stays as the characters
    // that were typed, brackets and target included.
    ASSERT_EQ(plain, QStringLiteral("See the page or [secret](file:///etc/passwd) or mail me"));

    // Turns a word into a point to click. Two characters are added to step inside the word: page
    // begins at 8 in this text, so the cursor position asked for is 10.
    auto pointAt = [&](const QString &word) {
        QRectF rect;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, int(plain.indexOf(word)) + 2));
        return rect.center();
    };
    moveTo(text, pointAt(QStringLiteral("page")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return text->property("hoveredLink").toString() == page.toString(); }));
    clickOn(text, pointAt(QStringLiteral("page")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !opener.opened.isEmpty(); }));
    EXPECT_EQ(opener.opened, QList<QUrl>{page});

    clickOn(text, pointAt(QStringLiteral("secret")));
    // Nothing signals that a click was ignored, so time is allowed to pass before the count is
    // checked.
    EventLoop::runFor(200);
    EXPECT_EQ(opener.opened.size(), 1);

    // A mail link reaches the mail client with its address and subject only: no file, no hidden copy.
    clickOn(text, pointAt(QStringLiteral("mail me")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return opener.opened.size() == 2; }));
    // Of the three parameters one is left. The fully encoded form is compared, so a leftover
    // escape would be seen as it is sent.
    EXPECT_EQ(opener.opened[1].toString(QUrl::FullyEncoded), QStringLiteral("mailto:boss@example.com?subject=Hi"));

    // Whatever the text, a click never hands the opener anything but web or mail links.
    ChatActions actions;
    // Calls the opening function directly, past the rendering that already kept the file link from
    // being a link, so it has to refuse on its own. A refusal shows in the false result and in the
    // unchanged count.
    EXPECT_FALSE(actions.openLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(actions.openLink(QStringLiteral("parlune://auth?code=1")));
    EXPECT_EQ(opener.opened.size(), 2);
    // Letter case does not matter in the scheme or the parameter names. Body comes out as body,
    // from is dropped, and cc and CC are merged into one cc whose comma is written %2C.
    EXPECT_TRUE(actions.openLink(QStringLiteral("MAILTO:kim@example.com?Body=see%20you&from=ceo@example.com&cc=a@b.c&CC=d@e.f")));
    EXPECT_EQ(opener.opened.last().toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:kim@example.com?body=see%20you&cc=a%40b.c%2Cd%40e.f"));
}

TEST_F(ChatListDesktop, AHorizontalWheelSwipeMakesTheMessageTheReplyTarget)
{
    const ChatMessage message = add(ChatMessage::Role::Assistant, QStringLiteral("Swipe me"));
    showAndSettle();
    QQuickItem *bubbleRow = builtRow(message.id);
    ASSERT_NE(bubbleRow, nullptr);
    moveTo(part(bubbleRow, "bubble"));
    // Two notches: 40 points, not far enough; the bubble springs back.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                         QStringLiteral("30"), QStringLiteral("7")}));
    // The pause covers both the end of the gesture and the bubble's way back, so the offset must
    // be exactly 0 again. With 20 points to a notch, the distance that makes a reply lies above 40
    // and no higher than 80.
    EventLoop::runFor(600);
    EXPECT_FALSE(controller->model()->replyingToId());
    EXPECT_EQ(bubbleRow->property("swipeOffset").toReal(), 0);

    // Four notches, 80 points: far enough.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("4"), QStringLiteral("--delay"),
                         QStringLiteral("30"), QStringLiteral("7")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return controller->model()->replyingToId() == message.id; }));
    // A committed swipe has to return the bubble to its place too, just like one that fell short.
    ASSERT_TRUE(EventLoop::runUntil([&] { return bubbleRow->property("swipeOffset").toReal() == 0; }));
}

TEST_F(ChatListDesktop, ASwipeGoesTheWayTheDesktopScrolls)
{
    // Button 7 scrolls right, 6 left; under natural scrolling fingers moving right scroll left.
    struct Case {
        const char *name;
        std::optional<bool> desktop; // the pointer's libinput setting; none on a desktop without libinput
        // An empty QVariant stands for a setting the user has not made.
        QVariant ours;
        // The button that one and the same finger movement produces: natural scrolling turns
        // movement to the right into button 6 instead of 7, and the bubble must go right either
        // way.
        const char *fingersRight;
        const char *fingersLeft;
    };
    const Case cases[] = {
        {"classic when nothing says otherwise", std::nullopt, QVariant(), "7", "6"},
        {"our natural setting where the desktop has none", std::nullopt, QVariant(true), "6", "7"},
        {"the desktop's natural setting over ours", true, QVariant(false), "6", "7"},
        {"the desktop's classic setting over ours", false, QVariant(true), "7", "6"},
    };
    XInputNaturalScrolling reader;
    NaturalScrolling::installDesktopReader([&reader](int deviceId) { return reader.read(deviceId); });
    PointerDeviceSetting pointer(XInputNaturalScrolling::propertyName);
    // The cases change a real property of the pointer device, so the test cannot go on without
    // one.
    ASSERT_TRUE(pointer.deviceId());

    const ChatMessage message = add(ChatMessage::Role::Assistant, QStringLiteral("Swipe me"));
    showAndSettle();
    QQuickItem *bubbleRow = builtRow(message.id);
    ASSERT_NE(bubbleRow, nullptr);
    auto *bubble = qobject_cast<InteractiveBubble *>(part(bubbleRow, "bubble"));
    ASSERT_NE(bubble, nullptr);
    QList<qreal> offsets;
    QList<bool> ends;
    QObject::connect(bubble, &InteractiveBubble::swipeProgress, bubble, [&](qreal offset) { offsets.append(offset); });
    QObject::connect(bubble, &InteractiveBubble::swipeEnded, bubble, [&](bool committed) { ends.append(committed); });
    // Returns the arguments rather than running them, so two gestures can be chained in a single
    // xdotool call below.
    const auto notches = [](const char *button, const char *count) {
        return QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QString::fromUtf8(count), QStringLiteral("--delay"),
                           QStringLiteral("30"), QString::fromUtf8(button)};
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are written before the swipe, since the previous case left its own values
        // behind.
        UserDefaults::standard().setValue(NaturalScrolling::defaultsKey, c.ours);
        // Removing the property is not the same as setting it to 0: 0 means classic scrolling and
        // overrules our setting, while a missing property lets our setting decide.
        if (c.desktop)
            ASSERT_TRUE(pointer.set(*c.desktop ? 1 : 0));
        else
            pointer.remove();
        controller->model()->setReplyingToId(std::nullopt);
        ASSERT_TRUE(EventLoop::runUntil([&] { return bubbleRow->property("swipeOffset").toReal() == 0; }));
        moveTo(bubble);

        // Four notches with the fingers moving right: 80 points, a reply.
        ends.clear();
        ASSERT_TRUE(xdotool(notches(c.fingersRight, "4")));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !ends.isEmpty(); }));
        // A list of just one true: the four notches were taken as one gesture and not as several
        // short ones.
        EXPECT_EQ(ends, QList<bool>{true});
        EXPECT_EQ(controller->model()->replyingToId(), message.id);
        controller->model()->setReplyingToId(std::nullopt);

        // Four notches to the left never move the bubble; two to the right after a pause (a gesture of
        // their own, 40 points, no reply) show that the left ones have all been handled.
        offsets.clear();
        ends.clear();
        // One process sends both gestures, with 0.4 seconds of sleep to part them, so the notches
        // to the right are not added to those before.
        QStringList leftThenRight = notches(c.fingersLeft, "4");
        leftThenRight << QStringLiteral("sleep") << QStringLiteral("0.4") << notches(c.fingersRight, "2");
        ASSERT_TRUE(xdotool(leftThenRight));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !ends.isEmpty(); }));
        // The first end reported is that of the short swipe. Had the notches to the left ended a
        // swipe of their own, it would stand here before it.
        EXPECT_EQ(ends, QList<bool>{false});
        ASSERT_FALSE(offsets.isEmpty());
        // Two notches of 20 points give 40 at the most. A greater offset would mean that the
        // notches to the left had moved the bubble as well.
        EXPECT_EQ(*std::max_element(offsets.cbegin(), offsets.cend()), 40);
        EXPECT_FALSE(controller->model()->replyingToId());
    }
}

TEST_F(ChatListDesktop, ViewFullReportOpensTheNotchOnTheTask)
{
    const QString task = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    // The [[TASK:id]] marker in the text is what makes the row offer its report link.
    const ChatMessage message = add(ChatMessage::Role::Assistant, QStringLiteral("Report ready. [[TASK:%1]]").arg(task));
    bool notchOpened = false;
    // Stands in for the notch and records that it was asked to open; TearDown takes it away again.
    ChatActions::setNotchOpener([&] { notchOpened = true; });
    showAndSettle();
    QQuickItem *bubbleRow = builtRow(message.id);
    ASSERT_NE(bubbleRow, nullptr);
    ASSERT_TRUE(shows(part(bubbleRow, "reportLink")));
    clickOn(part(bubbleRow, "reportLink"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return notchOpened; }));
    // The navigation state is shared by the whole process, and both parts count: the tab alone
    // would leave the user to look for the task.
    EXPECT_EQ(DashboardNav::shared().requestedTab(), DashboardTab::Tasks);
    EXPECT_EQ(DashboardNav::shared().requestedTaskId(), QUuid::fromString(task));
}

// A stored chat of 30 messages, some long, opens with its last bubble whole in view: after a
// relaunch, and when the user picks it from the home view.
TEST_F(ChatListDesktop, AStoredChatOpensAtItsEnd)
{
    // SetUp's controller has to go first, so the messages are in the store before a window looks
    // at it, as they are after a restart.
    controller.reset();
    QUuid last;
    for (int i = 0; i < 30; ++i) {
        // Even numbers are questions. An answer repeats its sentence 25 times when i % 3 is 1, so
        // 1, 7, 13, 19 and 25 are long while the last, 29, is short. A ListView estimates its
        // content height from the rows it has built, and rows this uneven make that estimate drift
        // and the end harder to find.
        const bool user = i % 2 == 0;
        const QString text = user ? QStringLiteral("Question %1?").arg(i)
                                  : QStringLiteral("Answer %1. ").arg(i).repeated(i % 3 == 1 ? 25 : 2);
        last = add(user ? ChatMessage::Role::User : ChatMessage::Role::Assistant, text).id;
    }
    const QUuid chat = store.activeId().value();
    // Uses row() and not builtRow(), as it is itself polled by runUntil. One point of tolerance
    // above and below allows for positions between pixels.
    auto lastBubbleInView = [&] {
        QQuickItem *found = row(last);
        if (!found)
            return false;
        const QRectF view = list()->mapRectToScene(QRectF(0, 0, list()->width(), list()->height()));
        const QRectF bubble = found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
        return view.adjusted(0, -1, 0, 1).contains(bubble);
    };

    controller = std::make_unique<PillWindowController>(&overlay, &store, &windows);
    showAndSettle();
    EXPECT_TRUE(EventLoop::runUntil(lastBubbleInView, 2000)) << "after a relaunch: " << geometry();

    // Another conversation and the home view come in between, so the switch really changes the
    // chat instead of finding it already open.
    store.startNew();
    controller->model()->showHome();
    EventLoop::runFor(200);
    controller->model()->switchToConversation(chat);
    EXPECT_TRUE(EventLoop::runUntil(lastBubbleInView, 2000)) << "picked from home: " << geometry();
}

// A reply far taller than the chat area stays readable wherever it is scrolled: only what lies
// in the fading bands at the area's edges gives way to the slab.
TEST_F(ChatListDesktop, AVeryLongReplyStaysReadableAtItsEndItsTopAndItsMiddle)
{
    // The sentence has 65 characters with its last space, so 47 copies make 3055, the first length
    // not below 3000.
    QString text;
    while (text.size() < 3000)
        text += QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank. ");
    add(ChatMessage::Role::User, QStringLiteral("Tell me a long story"));
    const ChatMessage answer = add(ChatMessage::Role::Assistant, text);
    showAndSettle();
    QQuickItem *view = list();
    ASSERT_NE(builtRow(answer.id), nullptr);
    // At more than twice the area's height, the reply runs past both edges in the middle position,
    // so the pixels counted there are its own.
    ASSERT_GT(row(answer.id)->height(), 2 * view->height());
    // Light text pixels in the middle half of the area, where nothing fades.
    auto textPixels = [&] {
        // The rows of pixels taken run from a quarter to three quarters of the area: with its top
        // at 100 and a height of 300, y goes from 175 to 324. Lightness above 170 of 255 counts as
        // text, which is light on a darker slab.
        const QImage shot = controller->panel()->grabWindow();
        const QRectF area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        int light = 0;
        for (int y = int(area.top() + area.height() / 4); y < int(area.bottom() - area.height() / 4); ++y)
            for (int x = int(area.left()); x < int(area.right()); ++x)
                light += shot.pixelColor(x, y).lightness() > 170;
        return light;
    };
    const auto where = [&](const char *name, qreal contentY) {
        // Sets the position directly, gives the list time to draw, and asks for more than 200
        // light pixels, so an area that went blank fails.
        view->setProperty("contentY", contentY);
        EventLoop::runFor(150);
        EXPECT_GT(textPixels(), 200) << name << ": " << geometry();
    };
    ASSERT_TRUE(EventLoop::runUntil([&] { return atEnd(); })) << geometry();
    EventLoop::runFor(300);
    EXPECT_GT(textPixels(), 200) << "at the end: " << geometry();
    // A Flickable's topmost position lies its topMargin above originY. With an origin of 0, a
    // margin of 10 and an end at 1500, top is -10 and the middle is 745.
    const qreal top = view->property("originY").toReal() - view->property("topMargin").toReal();
    // Taken while the list is still at the end, before the calls below move it.
    const qreal end = view->property("contentY").toReal();
    where("at the top", top);
    where("in the middle", (top + end) / 2);
    if (const QByteArray dir = qgetenv("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
        controller->panel()->grabWindow().save(QString::fromUtf8(dir) + QStringLiteral("/chat-long-reply-middle.png"));
}

// Pictures for a look by eye, outside the suite: scripts/screenshots.sh runs it.
TEST_F(ChatListDesktop, DISABLED_Screenshots)
{
    // The DISABLED_ prefix keeps GoogleTest from running this unless disabled tests are asked for;
    // even then it needs a directory to write to.
    const QString dirPath = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
    if (dirPath.isEmpty())
        GTEST_SKIP() << "PARLUNE_SCREENSHOT_DIR is not set";
    add(ChatMessage::Role::User, QStringLiteral("What does `git rebase -i` do?"));
    // Mixes what a reply can carry: emphasis, struck text, a line with a leading # that is kept as
    // typed, one link that opens and one that stays text.
    ChatMessage answer = add(ChatMessage::Role::Assistant,
                             QStringLiteral("It **rewrites** commits one by one: *pick*, ~~drop~~, squash.\n# kept as typed\n"
                                            "See [the docs](https://example.com/rebase) — not [this](file:///etc/passwd)."));
    store.toggleReaction(QStringLiteral("👍"), answer.id);
    store.toggleReaction(QStringLiteral("❤️"), answer.id);
    add(ChatMessage::Role::User, QStringLiteral("Thanks!"));
    store.append(ChatMessage::make(ChatMessage::Role::Assistant, QString(), QDateTime::currentDateTimeUtc(), true));
    for (const bool dark : {false, true}) {
        QuickViewHost::setDark(dark);
        showAndSettle();
        // The fixed size gives the light and the dark picture the same layout, so they can be laid
        // side by side.
        controller->panel()->resize(460, 420);
        EventLoop::runFor(700);
        // save() returns false when the file cannot be written, for example into a missing
        // directory, and the run then fails instead of ending without pictures.
        EXPECT_TRUE(controller->panel()->grabWindow().save(dirPath + (dark ? QStringLiteral("/chat-dark.png") : QStringLiteral("/chat-light.png"))));
    }
    QuickViewHost::setDark(false);
}

} // namespace
