// The pill's view in its real window over the real model, its store in a temporary folder and its
// replies from a local proxy: what the card, the field, the header, the error and the help show,
// and what a click or a key does.
#include "agent/MessageLogStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "agent/TaskSupervisor.h"
#include "companion/OverlayWindowController.h"
#include "pill-ui/PillViewState.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/Clock.h"
#include "platform/StealthSetting.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "screen/ScreenCapture.h"
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/FakeScreenGrabber.h"
#include "support/LogCapture.h"
#include "support/ManualScheduler.h"
#include "support/PasteTarget.h"
#include "support/ProxyEnvironment.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"
#include "support/ScriptedInterviewSession.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

class PillViewDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        UserDefaults::standard().remove(StealthSetting::defaultsKey);
        // The help's first opening has its own test; elsewhere it would cover the buttons.
        UserDefaults::standard().setValue(PillViewState::helpSeenKey, true);
        proxy.installContract();
        proxy.route("POST", QStringLiteral("/v1/deepseek"), [this](const FakeProxy::Request &request) {
            if (request.hasHeader("x-parlune-internal"))
                return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("A Title")}));
            return replyResponse;
        });
        // Turns about the screen go to this route: its errors carry the whole body.
        proxy.route("POST", QStringLiteral("/v1/chat"), [this](const FakeProxy::Request &) { return replyResponse; });
        proxy.route("GET", QStringLiteral("/probe.png"), [](const FakeProxy::Request &) {
            return FakeProxy::Response::text(200, "not an image");
        });
        extractor.enabled = false;
        controller = makeController();
    }
    void TearDown() override
    {
        controller.reset();
        UserDefaults::standard().remove(StealthSetting::defaultsKey);
        UserDefaults::standard().remove(PillViewState::helpSeenKey);
        QuickViewHost::setDark(false);
    }

    std::unique_ptr<PillWindowController> makeController()
    {
        PillModel::Services services;
        services.screenCapture = &capture;
        services.readText = [](QByteArray, QSizeF) -> QCoro::Task<QString> { co_return QString(); };
        services.interview = &interview;
        services.messageLog = &messageLog;
        services.memoryExtractor = &extractor;
        services.paths = PillPrompts::Paths{dir.filePath(QStringLiteral("memory.md")), dir.filePath(QStringLiteral("SOUL.md")),
                                            dir.filePath(QStringLiteral("RuntimeMap.md"))};
        services.appState = [] { return PillPrompts::AppState{}; };
        services.scheduler = &scheduler;
        return std::make_unique<PillWindowController>(std::move(services), &overlay, &store, &windows);
    }

    PillModel *model() const { return controller->model(); }
    QQuickItem *item(const char *name) const
    {
        return QuickViewHost::find(controller->panel()->rootObject(), QString::fromUtf8(name));
    }
    // Drawn: visible, opaque and inside the window.
    bool shows(const char *name) const
    {
        QQuickItem *found = item(name);
        if (!found || !found->isVisible() || found->opacity() <= 0)
            return false;
        const QRectF window(QPointF(0, 0), controller->panel()->size());
        return window.contains(sceneRect(found).center());
    }
    static QRectF sceneRect(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
    // The home's chip at `index`, in the order the row shows them.
    QQuickItem *chip(int index) const
    {
        QList<QQuickItem *> chips;
        for (QQuickItem *child : item("chipsRow")->childItems()) {
            if (child->objectName() == QStringLiteral("suggestionChip"))
                chips.append(child);
        }
        return index < chips.size() ? chips.at(index) : nullptr;
    }
    bool key(const char *name) const { return xdotool({QStringLiteral("key"), QString::fromUtf8(name)}); }
    QObject *errorDetail() const { return controller->panel()->rootObject()->findChild<QObject *>(QStringLiteral("errorDetail")); }
    QObject *popover() const
    {
        return controller->panel()->rootObject()->findChild<QObject *>(QStringLiteral("helpPopover"));
    }

    void showAndSettle()
    {
        controller->show();
        ASSERT_TRUE(EventLoop::runUntil([&] {
            return controller->panel()->isExposed() && controller->panel()->rootObject()->opacity() == 1.0
                && controller->isKeyWindow();
        }, 15000)) << "the pill never showed with the keys";
    }

    void click(const char *name) { click(item(name), name); }
    void click(QQuickItem *target, const char *name)
    {
        ASSERT_NE(target, nullptr) << name;
        // A frame first: layouts place what a change just showed when they are polished.
        controller->panel()->grabWindow();
        ASSERT_TRUE(target->isVisible() && target->opacity() > 0) << name;
        const QPoint local = sceneRect(target).center().toPoint();
        const QPoint global = controller->panel()->mapToGlobal(local);
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}));
        EventLoop::runUntil([&] { return QCursor::pos() == global; }, 1000);
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    }

    // A conversation with one exchange, active.
    void seedConversation()
    {
        store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("<b>hello</b>"), QDateTime::currentDateTimeUtc()));
        store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Hi there."), QDateTime::currentDateTimeUtc()));
    }

    // Sends a message about the screen whose turn fails with `status` and `body` from the proxy,
    // and waits for the error.
    void failTurn(const QByteArray &body, int status = 502)
    {
        replyResponse = FakeProxy::Response::text(status, body);
        model()->setQuery(QStringLiteral("describe the chart"));
        model()->submit();
        ASSERT_TRUE(EventLoop::runUntil([&] { return !model()->submitting() && model()->lastError(); }, 10000));
    }

    // Walks the reveal forward until `revealedCount` reaches `count`.
    bool revealTo(int count)
    {
        scheduler.advanceUntil([&] { return model()->revealedCount() >= count; }, 2000);
        return model()->revealedCount() == count;
    }

    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    FakeProxy::Response replyResponse = FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Sure.")}));
    QTemporaryDir dir;
    ConversationStore store{dir.filePath(QStringLiteral("conversations.json")), &Clock::system()};
    FakeScreenGrabber grabber;
    ScreenCapture capture{&grabber, Clock::system()};
    MessageLogStore messageLog{dir.filePath(QStringLiteral("logs"))};
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{}};
    ScriptedInterviewSession interview;
    ManualScheduler scheduler;
    OverlayWindowController overlay;
    X11PanelWindowSystem windows;
    std::unique_ptr<PillWindowController> controller;
};

TEST_F(PillViewDesktop, TrailingSlotFollowsTheQueryAndBlankSendsNothing)
{
    showAndSettle();
    struct Case {
        const char *query;
        bool send;
    };
    for (const Case c : {Case{"", false}, Case{"   ", true}, Case{"hi", true}}) {
        model()->setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(shows("sendButton"), c.send) << c.query;
        EXPECT_FALSE(shows("submitProgress")) << c.query;
    }
    model()->setQuery(QStringLiteral("   "));
    click("sendButton");
    EventLoop::runFor(200);
    const auto active = store.active();
    EXPECT_TRUE(!active || active->messages.isEmpty());
    EXPECT_TRUE(proxy.requestsTo(QStringLiteral("/v1/deepseek")).isEmpty());
}

TEST_F(PillViewDesktop, ProgressStandsInTheTrailingSlotWhileATurnRunsWhateverTheQuery)
{
    // A reply that starts and then holds back its end.
    replyResponse = FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Thinking"), QStringLiteral(" more")}));
    replyResponse.pauseMs = 60000;
    showAndSettle();
    model()->setQuery(QStringLiteral("define entropy"));
    model()->submit();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("submitProgress"); }));
    for (const char *query : {"", "   ", "next question"}) {
        model()->setQuery(QString::fromUtf8(query));
        EXPECT_TRUE(shows("submitProgress")) << query;
        EXPECT_FALSE(shows("sendButton")) << query;
    }
    model()->newChat();
    EXPECT_FALSE(shows("submitProgress"));
}

// At the pill's narrowest every hint is still shown whole, inside the field, with every item of
// the card kept.
TEST_F(PillViewDesktop, PlaceholderNamesTheVoiceStateWholeAtTheNarrowestWidth)
{
    showAndSettle();
    controller->panel()->resize(360, 440);
    ASSERT_TRUE(EventLoop::runUntil([&] { return controller->panel()->rootObject()->width() == 360; }));
    struct Case {
        VoiceUIState voice;
        const char *placeholder;
        const char *shot;
    };
    const QList<Case> cases{
        {VoiceUIState::idle(), "Ask anything…", "idle"},
        {VoiceUIState::recording(), "Listening… (release Ctrl+Alt to send)", "recording"},
        {VoiceUIState::transcribing(), "Transcribing…", "transcribing"},
        {VoiceUIState::error(QStringLiteral("No microphone")), "No microphone", "error"},
    };
    const QByteArray shots = qgetenv("PARLUNE_SCREENSHOT_DIR");
    for (const bool interviewing : {false, true}) {
        interview.set(interviewing, QDateTime::currentDateTimeUtc());
        for (const Case &c : cases) {
            model()->setVoiceState(c.voice);
            const std::string label = std::string(c.placeholder) + (interviewing ? " interviewing" : "");
            controller->panel()->grabWindow();
            QQuickItem *oneLine = item("pillPlaceholder");
            QQuickItem *wrapped = item("pillPlaceholderWrapped");
            ASSERT_TRUE(oneLine && wrapped);
            EXPECT_EQ(oneLine->property("text").toString(), QString::fromUtf8(c.placeholder)) << label;
            EXPECT_NE(oneLine->isVisible(), wrapped->isVisible()) << label;
            QQuickItem *hint = oneLine->isVisible() ? oneLine : wrapped;
            EXPECT_EQ(hint->property("text").toString(), QString::fromUtf8(c.placeholder)) << label;
            EXPECT_FALSE(hint->property("truncated").toBool()) << label;
            // What is drawn lies inside the field, and the field inside the card.
            const QRectF drawn = hint->mapRectToScene(QRectF(0, 0, hint->property("contentWidth").toReal(),
                                                             hint->property("contentHeight").toReal()));
            const QRectF field = sceneRect(item("pillTextField"));
            const QRectF card = sceneRect(item("cardFace"));
            EXPECT_TRUE(field.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn)) << label;
            EXPECT_TRUE(card.contains(field)) << label;
            for (const char *control : {"homeButton", "voiceIcon", "proReasoningToggle", "interviewToggle", "newChatButton"}) {
                const QRectF frame = sceneRect(item(control));
                EXPECT_TRUE(shows(control)) << label << " " << control;
                EXPECT_EQ(frame.size(), QSizeF(22, 22)) << label << " " << control;
                EXPECT_TRUE(card.contains(frame)) << label << " " << control;
            }
            EXPECT_EQ(shows("answerButton"), interviewing) << label;
            if (!shots.isEmpty()) {
                for (const bool dark : {false, true}) {
                    QuickViewHost::setDark(dark);
                    EventLoop::runFor(100);
                    controller->panel()->grabWindow().save(
                        QStringLiteral("%1/pill-placeholder-%2%3-%4.png")
                            .arg(QString::fromUtf8(shots), QString::fromUtf8(c.shot),
                                 interviewing ? QStringLiteral("-interview") : QString(),
                                 dark ? QStringLiteral("dark") : QStringLiteral("light")));
                }
                QuickViewHost::setDark(false);
            }
        }
    }
    // The hint gives way to typed text, and the field is one line high again.
    model()->setQuery(QStringLiteral("hi"));
    controller->panel()->grabWindow();
    EXPECT_FALSE(item("pillPlaceholder")->isVisible() || item("pillPlaceholderWrapped")->isVisible());
    EXPECT_EQ(item("pillTextField")->height(), 23);
}

// The header says Listening only while the microphone records into the pill: a field that has
// the keys is only ready to be typed in.
TEST_F(PillViewDesktop, HeaderSaysListeningOnlyWhileTheMicrophoneIsOn)
{
    seedConversation();
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("statusHeader"); }));
    QQuickItem *chip = item("statusChip");
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("pillTextArea")->hasActiveFocus(); }));
    EventLoop::runFor(100);
    EXPECT_EQ(chip->property("text").toString(), QStringLiteral("Ready"));
    // StatusChip's variants: Live, Ok, Ink, Ghost. Ready has no green dot.
    const int live = 0, ghost = 3;
    EXPECT_EQ(chip->property("variant").toInt(), ghost);

    model()->setVoiceState(VoiceUIState::recording());
    ASSERT_TRUE(EventLoop::runUntil([&] { return chip->property("text").toString() == QStringLiteral("Listening"); }));
    EXPECT_EQ(chip->property("variant").toInt(), live);
    model()->setVoiceState(VoiceUIState::transcribing());
    ASSERT_TRUE(EventLoop::runUntil([&] { return chip->property("text").toString() == QStringLiteral("Ready"); }));

    UserDefaults::standard().setValue(StealthSetting::defaultsKey, true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("stealthChip"); }));
    EXPECT_FALSE(shows("statusChip"));
    EXPECT_EQ(item("stealthLabel")->property("text").toString(), QStringLiteral("READY"));
    model()->setVoiceState(VoiceUIState::recording());
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("stealthLabel")->property("text").toString() == QStringLiteral("LISTENING"); }));
    model()->setVoiceState(VoiceUIState::idle());
}

// An interview started from the home (no chat yet, or the home asked for) shows its transcript
// at once; the home button still brings the home back while it runs.
TEST_F(PillViewDesktop, AnInterviewStartedFromTheHomeShowsItsTranscript)
{
    interview.scriptedTurns = {{QUuid::createUuid(), InterviewSpeakerRole::interviewer, QStringLiteral("Tell me about you."),
                                QDateTime::currentDateTimeUtc(), false}};
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("homeBranch")->isVisible(); }));
    click("interviewToggle");
    ASSERT_TRUE(EventLoop::runUntil([&] { return interview.isRunning(); }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("transcriptArea") && shows("turnText"); }));
    EXPECT_FALSE(item("homeBranch")->isVisible());
    EXPECT_EQ(item("turnText")->property("text").toString(), QStringLiteral("Tell me about you."));

    click("homeButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("homeBranch")->isVisible(); }));
    EXPECT_FALSE(shows("transcriptArea"));
    click("interviewToggle");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !interview.isRunning(); }));
}

// Started from the chat, the interview's note on its speech model shows whole, above the status
// footer, however little room the pill leaves the transcript.
TEST_F(PillViewDesktop, TheInterviewsNoteShowsWholeFromTheChat)
{
    seedConversation();
    interview.modelNote = QStringLiteral("The on-device speech model is not in yet: the words come from a simpler "
                                         "English-only recogniser that often mishears, until the download is done.");
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("statusHeader"); }));
    click("interviewToggle");
    ASSERT_TRUE(EventLoop::runUntil([&] { return interview.isRunning() && shows("transcriptArea"); }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("speechModelNote"); }));
    controller->panel()->grabWindow();
    QQuickItem *note = item("speechModelNote");
    EXPECT_EQ(note->property("text").toString(), interview.modelNote);
    const QRectF noteRect = sceneRect(note);
    const QRectF area = sceneRect(item("transcriptArea"));
    const QRectF footer = sceneRect(item("statusFooter"));
    EXPECT_FALSE(note->property("truncated").toBool());
    EXPECT_GE(noteRect.top(), area.top());
    EXPECT_LE(noteRect.bottom(), footer.top()) << "note " << noteRect.bottom() << ", footer " << footer.top();
    EXPECT_LE(footer.bottom(), area.bottom() + 0.5);
    click("interviewToggle");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !interview.isRunning(); }));
}

TEST_F(PillViewDesktop, InterviewHeaderCountsItsTimeAndSwitchesBetweenChatAndTranscript)
{
    seedConversation();
    interview.scriptedTurns = {{QUuid::createUuid(), InterviewSpeakerRole::interviewer, QStringLiteral("why <i>us</i>?"),
                                QDateTime::currentDateTimeUtc(), false}};
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("statusHeader"); }));
    EXPECT_FALSE(shows("bodyModeSegment"));

    QQuickItem *chip = item("statusChip");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(item("transcriptArea"), nullptr) << "no transcript view before an interview";
    // The header reads a clock this test moves, so a slow machine cannot make it skip a second.
    auto state = controller->panel()->rootObject()->findChild<PillViewState *>(QStringLiteral("viewState"));
    ASSERT_NE(state, nullptr);
    const auto now = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
    state->setNow([now] { return *now; });
    interview.set(true, now->addSecs(-65));
    EXPECT_EQ(chip->property("text").toString(), QStringLiteral("Interview"));
    EXPECT_EQ(chip->property("trailing").toString(), QStringLiteral("1:05"));
    // A second later the running tick has counted it, without anything else changing.
    *now = now->addSecs(1);
    ASSERT_TRUE(EventLoop::runUntil([&] { return chip->property("trailing").toString() == QStringLiteral("1:06"); }, 10000))
        << "the header never counted on to 1:06: " << chip->property("trailing").toString().toStdString();

    // Starting shows the transcript, as written.
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("bodyModeSegment") && shows("transcriptArea"); }));
    EXPECT_EQ(item("turnText")->property("text").toString(), QStringLiteral("why <i>us</i>?"));
    if (const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EventLoop::runFor(300);
        controller->panel()->grabWindow().save(dir + QStringLiteral("/pill-transcript.png"));
    }
    EXPECT_FALSE(shows("chatArea"));
    click("segmentCHAT");
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("chatArea"); }));
    EXPECT_FALSE(shows("transcriptArea"));
    click("segmentTRANSCRIPT");
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("transcriptArea"); }));

    interview.set(false);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !shows("bodyModeSegment"); }));
    EXPECT_TRUE(shows("chatArea"));
    EXPECT_EQ(chip->property("trailing").toString(), QString());
    // The ended interview's view goes with the turns it listed.
    EXPECT_TRUE(EventLoop::runUntil([&] { return item("transcriptArea") == nullptr; }));
}

TEST_F(PillViewDesktop, StealthTakesTheShadowFromUnderTheCardAndKeepsItsBorder)
{
    showAndSettle();
    QQuickItem *card = item("cardFace");
    ASSERT_NE(card, nullptr);
    const QRect face = sceneRect(card).toRect();
    // Between two dot columns, just under the card and clear of every shadow ring.
    const int x = face.center().x();
    struct Probe {
        int shade;  // how far the pixel just under the card differs from one clear of any shadow
        int border; // how far the border differs from the card's face
    };
    auto probe = [&] {
        const QImage shot = controller->panel()->grabWindow();
        auto distance = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        return Probe{distance(shot.pixelColor(x, face.bottom() + 3), shot.pixelColor(x, face.bottom() + 16)),
                     distance(shot.pixelColor(x, face.top()), shot.pixelColor(x, face.center().y()))};
    };
    const Probe plain = probe();
    EXPECT_GT(plain.shade, 12);
    EXPECT_GT(plain.border, 60);

    UserDefaults::standard().setValue(StealthSetting::defaultsKey, true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return probe().shade <= 6; })) << probe().shade;
    EXPECT_GT(probe().border, 60);
}

TEST_F(PillViewDesktop, TheErrorShowsUnderTheQuestionOnceRevealed)
{
    // The first message of a new chat fails while its chips are still coming in.
    showAndSettle();
    failTurn("upstream down");
    QQuickItem *bubble = item("errorBubble");
    // Shown, and laid out (on a loaded machine the layout can follow a frame later).
    ASSERT_TRUE(EventLoop::runUntil([&] { return bubble->isVisible() && bubble->height() > 20; }));
    // The question stays in sight, above the error.
    EXPECT_TRUE(shows("statusHeader"));
    QQuickItem *question = nullptr;
    ASSERT_TRUE(EventLoop::runUntil([&] {
        question = QuickViewHost::findIf(controller->panel()->rootObject(), [](QQuickItem *candidate) {
            return candidate->objectName() == QLatin1String("bubbleText") && candidate->isVisible()
                && candidate->property("text").toString().contains(QLatin1String("describe the chart"));
        });
        return question != nullptr;
    }));
    const QRectF window(QPointF(0, 0), controller->panel()->size());
    EXPECT_TRUE(window.contains(sceneRect(question)));
    EXPECT_LE(sceneRect(question).bottom(), sceneRect(bubble).top());
    ASSERT_TRUE(model()->revealedCount() == 0 || revealTo(0));
    // Laid out but not drawn until the reveal passes its first step.
    EXPECT_EQ(model()->revealedCount(), 0);
    EXPECT_GT(bubble->height(), 20);
    EXPECT_EQ(bubble->opacity(), 0.0);
    ASSERT_TRUE(revealTo(1));
    ASSERT_TRUE(EventLoop::runUntil([&] { return bubble->opacity() == 1.0; }));
    EXPECT_EQ(item("errorText")->property("text").toString(), QStringLiteral("Parlune couldn't answer that — try again."));
    EXPECT_TRUE(errorDetail()->property("text").toString().contains(QStringLiteral("upstream down")));
    // The next message clears it.
    replyResponse = FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Fine now.")}));
    model()->setQuery(QStringLiteral("define enthalpy"));
    click("sendButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !item("errorBubble")->isVisible(); }, 10000));
}

TEST_F(PillViewDesktop, AnErrorPageShowsAsTextAndFetchesNothing)
{
    seedConversation();
    showAndSettle();
    const QByteArray page = "<b>x</b><img src=\"" + proxy.url(QStringLiteral("/probe.png")).toEncoded() + "\">";
    failTurn(page);
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("errorBubble")->isVisible(); }));
    EXPECT_TRUE(errorDetail()->property("text").toString().contains(QString::fromUtf8(page)));
    // What the detail shows is the markup itself: the plain text shows every character of it.
    QQuickItem *text = errorDetail()->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
    controller->panel()->grabWindow();
    EventLoop::runFor(300);
    EXPECT_TRUE(proxy.requestsTo(QStringLiteral("/probe.png")).isEmpty());
}

TEST_F(PillViewDesktop, AHugeErrorScrollsAboveTheCardInsteadOfPushingItOut)
{
    seedConversation();
    showAndSettle();
    QByteArray page;
    while (page.size() < 20 * 1024)
        page += "<p>Internal error in upstream handler, please retry later.</p>\n";
    failTurn(page, 500);
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("errorBubble")->isVisible(); }));
    EXPECT_GT(model()->lastErrorText().size(), 10000);
    const QRectF window(QPointF(0, 0), controller->panel()->size());
    const QRectF field = sceneRect(item("pillTextField"));
    const QRectF card = sceneRect(item("cardFace"));
    const QRectF bubble = sceneRect(item("errorBubble"));
    EXPECT_TRUE(window.contains(field)) << field.y() << "+" << field.height();
    EXPECT_TRUE(window.contains(card));
    EXPECT_LE(bubble.bottom(), card.top());
    EXPECT_GE(bubble.top(), 0);
    // The detail on hover is its start, cut.
    EXPECT_LE(errorDetail()->property("text").toString().size(), PillViewState::errorDetailLength + 2);
}

// A failed turn reads as a sentence; the raw text is there on hover, and the retry sends the
// same question again in place of the failed one.
TEST_F(PillViewDesktop, AnErrorReadsAsASentenceWithItsDetailOnHoverAndARetry)
{
    seedConversation();
    showAndSettle();
    failTurn("The proxy answered 503: upstream connect error");
    revealTo(21);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("errorBubble") && item("errorBubble")->opacity() == 1.0; }));
    controller->panel()->grabWindow();
    EXPECT_EQ(item("errorText")->property("text").toString(), QStringLiteral("Parlune couldn't answer that — try again."));
    const QPoint over = controller->panel()->mapToGlobal(sceneRect(item("errorText")).center().toPoint());
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y())}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return errorDetail()->property("opened").toBool(); }, 3000));
    EXPECT_TRUE(errorDetail()->property("text").toString().contains(QStringLiteral("The proxy answered 503: upstream connect error")))
        << errorDetail()->property("text").toString().toStdString();

    replyResponse = FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Here it is.")}));
    const int before = int(proxy.requestsTo(QStringLiteral("/v1/chat")).size() + proxy.requestsTo(QStringLiteral("/v1/deepseek")).size());
    click("errorRetry");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !item("errorBubble")->isVisible() && !model()->submitting(); }, 10000));
    EXPECT_GT(int(proxy.requestsTo(QStringLiteral("/v1/chat")).size() + proxy.requestsTo(QStringLiteral("/v1/deepseek")).size()), before);
    QStringList asked;
    const auto active = store.active();
    ASSERT_TRUE(active.has_value());
    for (const ChatMessage &message : active->messages)
        if (message.role == ChatMessage::Role::User)
            asked.append(message.text);
    EXPECT_EQ(asked.count(QStringLiteral("describe the chart")), 1) << asked.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(active->messages.last().role, ChatMessage::Role::Assistant);
}

TEST_F(PillViewDesktop, EachButtonCallsItsOperationOnce)
{
    seedConversation();
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("statusHeader"); }));

    click("proReasoningToggle");
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->proReasoning(); }));
    click("interviewToggle");
    ASSERT_TRUE(EventLoop::runUntil([&] { return interview.isRunning(); }));
    click("interviewToggle");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !interview.isRunning(); }));
    EXPECT_EQ(interview.starts, 1);
    EXPECT_EQ(interview.stops, 1);

    model()->setQuery(QStringLiteral("define entropy"));
    click("sendButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model()->submitting() && store.active()->messages.size() == 4; }, 10000));
    EventLoop::runFor(200);
    EXPECT_EQ(store.active()->messages.size(), 4);

    const qsizetype chats = store.conversations().size();
    const auto before = store.activeId();
    click("newChatButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return store.activeId() != before; }));
    EXPECT_EQ(store.conversations().size(), chats + 1);
    EXPECT_TRUE(store.active()->messages.isEmpty());

    store.switchTo(*before);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("statusHeader"); }));
    click("homeButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->wantsHomeView() && shows("homeBranch"); }));
    EXPECT_FALSE(shows("statusHeader"));
    // Pro reasoning was flipped once, not back again.
    EXPECT_TRUE(model()->proReasoning());
}

// "New chat" pressed and left adds no row to the pill's past chats nor to the dashboard's
// conversations; the chat joins both lists with the question typed into it, counted as the user
// counts its messages.
TEST_F(PillViewDesktop, ANewChatIsListedOnceItHasAMessage)
{
    seedConversation();
    TaskSupervisor::shared().conversationStore = &store;
    const auto unset = qScopeGuard([] { TaskSupervisor::shared().conversationStore = nullptr; });
    const auto dashboard = QuickViewHost::fromQml(
        QStringLiteral("import QtQuick\nimport Parlune.Ui\nConversationsTab { width: 700; height: 500 }\n"));
    ASSERT_TRUE(dashboard->errors().isEmpty()) << dashboard->errors().toStdString();
    ASSERT_TRUE(dashboard->show());
    // What the dashboard's rows say of their chats: titles and counts.
    const auto dashboardRows = [&] {
        dashboard->view().grabWindow();
        QStringList rows;
        for (const QString &text : QuickViewHost::visibleTexts(dashboard->root())) {
            if (text.endsWith(QStringLiteral(" MSG")) || text == QStringLiteral("New chat"))
                rows.append(text);
        }
        return rows;
    };
    // The pill's past chats, top to bottom.
    const auto pastChats = [&] {
        controller->panel()->grabWindow();
        QMap<qreal, QString> byTop;
        QuickViewHost::findIf(item("pastChatsBox"), [&](QQuickItem *candidate) {
            if (candidate->objectName() == QStringLiteral("pastChatRow") && candidate->isVisible())
                byTop.insert(sceneRect(candidate).top(), candidate->property("displayTitle").toString());
            return false;
        });
        return QStringList(byTop.values());
    };
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("statusHeader"); }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return dashboardRows() == QStringList{QStringLiteral("2 MSG")}; }))
        << dashboardRows().join(u'|').toStdString();

    click("newChatButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("pastChats") && store.active()->messages.isEmpty(); }));
    EXPECT_EQ(pastChats(), QStringList{QStringLiteral("<b>hello</b>")});
    EXPECT_EQ(dashboardRows(), QStringList{QStringLiteral("2 MSG")});

    ASSERT_TRUE(EventLoop::runUntil([&] { return item("pillTextArea")->hasActiveFocus(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("define entropy")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->query() == QStringLiteral("define entropy"); }));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model()->submitting() && store.active()->messages.size() == 2; }, 10000));
    EXPECT_TRUE(EventLoop::runUntil([&] { return dashboardRows() == QStringList({QStringLiteral("2 MSG"), QStringLiteral("2 MSG")}); }))
        << dashboardRows().join(u'|').toStdString();
    click("homeButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return pastChats().size() == 2; })) << pastChats().join(u'|').toStdString();
    EXPECT_FALSE(pastChats().contains(QStringLiteral("New chat")));
    EXPECT_EQ(pastChats().last(), QStringLiteral("<b>hello</b>"));
}

// Tab and Shift+Tab move the keys between the field and the pill's buttons, with Ctrl too; the
// question never gets a tab character, and Space presses the button that has the keys.
TEST_F(PillViewDesktop, TabMovesThroughTheControlsAndTypesNothing)
{
    seedConversation();
    interview.set(true, QDateTime::currentDateTimeUtc());
    showAndSettle();
    QQuickItem *field = item("pillTextArea");
    ASSERT_TRUE(EventLoop::runUntil([&] { return field->hasActiveFocus(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("why")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->query() == QStringLiteral("why"); }));

    const auto holder = [&] { return controller->panel()->activeFocusItem(); };
    // Each press waited for until the keys moved.
    const auto press = [&](const char *keys) {
        QQuickItem *before = holder();
        EXPECT_TRUE(key(keys));
        return EventLoop::runUntil([&] { return holder() != before; });
    };
    ASSERT_TRUE(press("Tab"));
    EXPECT_FALSE(field->hasActiveFocus());
    ASSERT_TRUE(press("shift+Tab"));
    EXPECT_TRUE(field->hasActiveFocus());
    // From the field with Ctrl too, as a one-line field of the desktop's own does.
    ASSERT_TRUE(press("ctrl+Tab"));
    EXPECT_FALSE(field->hasActiveFocus());
    ASSERT_TRUE(press("shift+Tab"));
    EXPECT_TRUE(field->hasActiveFocus());
    ASSERT_TRUE(press("ctrl+shift+Tab"));
    EXPECT_FALSE(field->hasActiveFocus());
    ASSERT_TRUE(press("Tab"));
    EXPECT_TRUE(field->hasActiveFocus());

    // Around the whole ring: every button of the card and the help button is reached, with a ring.
    QStringList reached;
    for (int i = 0; i < 12 && (reached.isEmpty() || !field->hasActiveFocus()); ++i) {
        ASSERT_TRUE(press("Tab"));
        QQuickItem *at = holder();
        if (at == field)
            break;
        reached << at->objectName();
        QQuickItem *ring = QuickViewHost::find(at, QStringLiteral("focusRing"));
        EXPECT_TRUE(ring && ring->isVisible()) << at->objectName().toStdString();
    }
    for (const char *name : {"homeButton", "proReasoningToggle", "interviewToggle", "answerThisButton", "newChatButton",
                             "sendButton", "helpButton", "segmentKeysCHAT", "segmentKeysTRANSCRIPT"})
        EXPECT_TRUE(reached.contains(QString::fromUtf8(name))) << name << ": " << reached.join(u' ').toStdString();
    EXPECT_EQ(model()->query(), QStringLiteral("why"));

    // Space presses the button that has the keys.
    while (holder()->objectName() != QStringLiteral("proReasoningToggle"))
        ASSERT_TRUE(press("Tab"));
    ASSERT_FALSE(model()->proReasoning());
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->proReasoning(); }));
    EXPECT_EQ(model()->query(), QStringLiteral("why"));
    // And Return the segment that has them: the chat shows in place of the transcript.
    ASSERT_TRUE(shows("transcriptArea"));
    for (int i = 0; i < 12 && holder()->objectName() != QStringLiteral("segmentKeysCHAT"); ++i)
        ASSERT_TRUE(press("Tab"));
    ASSERT_EQ(holder()->objectName(), QStringLiteral("segmentKeysCHAT"));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("chatArea"); }));
    EXPECT_FALSE(shows("transcriptArea"));
}

TEST_F(PillViewDesktop, AnswerButtonShowsOnlyWhileInterviewingBesideItsToggleAndAsksOnce)
{
    // A plea to explain with no text on the screen goes the way that sees the screen.
    interview.transcript = QStringLiteral("Interviewer: Can you explain this diagram?");
    showAndSettle();
    controller->panel()->grabWindow();
    EXPECT_FALSE(shows("answerButton"));
    const QRectF toggleAlone = sceneRect(item("interviewToggle"));
    // At the opening width the field has a line of its own above the icons.
    EXPECT_NEAR(toggleAlone.top() - sceneRect(item("pillTextField")).bottom(), 9, 0.5);

    interview.set(true, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(EventLoop::runUntil([&] {
        controller->panel()->grabWindow();
        return shows("answerButton");
    }));
    const QRectF toggle = sceneRect(item("interviewToggle"));
    const QRectF answer = sceneRect(item("answerButton"));
    const QRectF field = sceneRect(item("pillTextField"));
    EXPECT_EQ(answer.size(), QSizeF(22, 22));
    EXPECT_NEAR(answer.left() - toggle.right(), 9, 0.5);
    EXPECT_NEAR(answer.top() - field.bottom(), 9, 0.5);
    EXPECT_NEAR(answer.bottom(), toggle.bottom(), 0.5);

    auto asked = [&] {
        QList<FakeProxy::Request> tagged;
        for (const FakeProxy::Request &request : proxy.requests) {
            if (request.header("x-brenvoll-feature") == "interview")
                tagged.append(request);
        }
        return tagged;
    };
    click("answerButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !asked().isEmpty() && !model()->submitting(); }, 10000));
    EventLoop::runFor(300);
    ASSERT_EQ(asked().size(), 1);
    EXPECT_EQ(asked().first().path, QStringLiteral("/v1/chat"));

    interview.set(false);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !shows("answerButton"); }));
}

// "Answer this" shows the user the question the button asks, not the instruction Parlune sends
// the model with the transcript; pressed while a reply streams, it leaves the user's draft alone.
TEST_F(PillViewDesktop, AnswerThisShowsItsQuestionAsTheUsersBubble)
{
    interview.transcript = QStringLiteral("Interviewer: How would you shard the orders table?");
    seedConversation();
    showAndSettle();
    interview.set(true, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("answerButton") && shows("segmentCHAT"); }));
    click("segmentCHAT");
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("chatArea"); }));
    // The text of the user's bubbles in the chat, top to bottom.
    const auto userBubbles = [&] {
        controller->panel()->grabWindow();
        QMap<qreal, QString> byTop;
        QuickViewHost::findIf(item("chatArea"), [&](QQuickItem *candidate) {
            if (candidate->objectName() == QStringLiteral("bubbleRow") && candidate->isVisible()
                && candidate->property("isUser").toBool())
                byTop.insert(sceneRect(candidate).top(), candidate->property("html").toString());
            return false;
        });
        return QStringList(byTop.values());
    };

    click("answerButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model()->submitting() && store.active()->messages.size() == 4; }, 10000));
    ASSERT_TRUE(EventLoop::runUntil([&] { return userBubbles().size() == 2; })) << userBubbles().join(u'|').toStdString();
    EXPECT_TRUE(userBubbles().last().contains(QStringLiteral("How do I answer this?"))) << userBubbles().last().toStdString();
    EXPECT_TRUE(userBubbles().filter(QStringLiteral("shard the orders table")).isEmpty()) << userBubbles().join(u'|').toStdString();

    // A reply still streaming: the press sends nothing and the field keeps what the user typed.
    replyResponse = FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Thinking"), QStringLiteral(" more")}));
    replyResponse.pauseMs = 60000;
    model()->setQuery(QStringLiteral("define sharding"));
    click("sendButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->submitting() && model()->query().isEmpty(); }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("pillTextArea")->hasActiveFocus(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("and replicas?")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->query() == QStringLiteral("and replicas?"); }));
    LogCapture log;
    click("answerButton");
    ASSERT_TRUE(EventLoop::runUntil([&] {
        return !log.startingWith(QStringLiteral("Brenvoll PillModel: askInterviewAnswer ignored")).isEmpty();
    }));
    EXPECT_EQ(item("pillTextArea")->property("text").toString(), QStringLiteral("and replicas?"));
    EXPECT_EQ(model()->query(), QStringLiteral("and replicas?"));
    model()->newChat();
    interview.set(false);
}

// During an interview the transcript stands in for the chat, and "Answer this" writes into the
// chat: its answer comes into view at once, and an answer that lands while the user reads the
// transcript again marks CHAT until they look there.
TEST_F(PillViewDesktop, AnswerThisDuringAnInterviewShowsItsAnswer)
{
    interview.transcript = QStringLiteral("Interviewer: How would you shard the orders table?");
    interview.scriptedTurns = {{QUuid::createUuid(), InterviewSpeakerRole::interviewer,
                                QStringLiteral("How would you shard the orders table?"), QDateTime::currentDateTimeUtc(), false}};
    replyResponse = FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("By customer id.")}));
    showAndSettle();
    interview.set(true, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("transcriptArea") && shows("answerButton"); }));
    EXPECT_FALSE(shows("chatUnseenMark"));
    // The chat is what the pill shows, and its last message holds `text`.
    const auto answerShown = [&](const QString &text) {
        const std::optional<Conversation> active = store.active();
        return shows("chatArea") && !shows("transcriptArea") && active && !active->messages.isEmpty()
            && active->messages.last().role == ChatMessage::Role::Assistant && !active->messages.last().isStreaming
            && active->messages.last().text.contains(text);
    };

    click("answerButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model()->submitting() && answerShown(QString()); }, 10000))
        << "the answer is not in view; the transcript shows: " << shows("transcriptArea");
    EXPECT_FALSE(shows("transcriptArea"));
    EXPECT_FALSE(shows("chatUnseenMark"));

    // Back on the transcript, another answer lands in the chat: CHAT is marked, and looking clears it.
    click("segmentTRANSCRIPT");
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("transcriptArea"); }));
    EXPECT_FALSE(shows("chatUnseenMark"));
    store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Or by region."), QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("chatUnseenMark"); })) << "nothing marks the chat";
    controller->panel()->grabWindow();
    EXPECT_TRUE(sceneRect(item("segmentCHAT")).contains(sceneRect(item("chatUnseenMark"))));
    click("segmentCHAT");
    ASSERT_TRUE(EventLoop::runUntil([&] { return answerShown(QStringLiteral("Or by region.")); }));
    EXPECT_FALSE(shows("chatUnseenMark"));
    model()->newChat();
    interview.set(false);
}

TEST_F(PillViewDesktop, ArrowsChooseAChipWhileTheFieldIsEmptyAndMoveTheCaretOtherwise)
{
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("chipsRow"); }));
    ASSERT_EQ(model()->suggestions().size(), 3);
    ASSERT_EQ(model()->selectedSuggestionIndex(), std::nullopt);
    QQuickItem *field = item("pillTextArea");
    ASSERT_TRUE(EventLoop::runUntil([&] { return field->hasActiveFocus(); }));
    struct Step {
        const char *key;
        int selected;
    };
    // Left with none chosen takes the last chip; both ways wrap around.
    for (const Step step : {Step{"Left", 2}, Step{"Up", 1}, Step{"Left", 0}, Step{"Left", 2}, Step{"Right", 0}, Step{"Down", 1},
                            Step{"Right", 2}, Step{"Down", 0}}) {
        ASSERT_TRUE(key(step.key));
        ASSERT_TRUE(EventLoop::runUntil([&] { return model()->selectedSuggestionIndex() == step.selected; }))
            << step.key << " → " << model()->selectedSuggestionIndexValue() << ", expected " << step.selected;
    }

    // With text in the field the arrows are the caret's.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("hello")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->query() == QStringLiteral("hello"); }));
    struct Caret {
        const char *key;
        int position;
    };
    for (const Caret step : {Caret{"Left", 4}, Caret{"Left", 3}, Caret{"Right", 4}}) {
        ASSERT_TRUE(key(step.key));
        ASSERT_TRUE(EventLoop::runUntil([&] { return field->property("cursorPosition").toInt() == step.position; })) << step.key;
    }
    EXPECT_EQ(model()->selectedSuggestionIndex(), 0);
    EXPECT_EQ(model()->query(), QStringLiteral("hello"));
}

TEST_F(PillViewDesktop, ChipsShowAsTheRevealReachesThem)
{
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("chipsRow"); }));
    ASSERT_TRUE(model()->revealedCount() == 0 || revealTo(0));
    // Laid out, not drawn, until the reveal passes each one.
    controller->panel()->grabWindow();
    ASSERT_NE(chip(0), nullptr);
    EXPECT_GT(chip(0)->width(), 20);
    EXPECT_EQ(chip(0)->opacity(), 0.0);
    ASSERT_TRUE(revealTo(1));
    ASSERT_TRUE(EventLoop::runUntil([&] { return chip(0)->opacity() == 1.0; }));
    EXPECT_EQ(chip(1)->opacity(), 0.0);
}

TEST_F(PillViewDesktop, AClickedChipIsSentWhileTheKeysChoseAnother)
{
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("chipsRow"); }));
    revealTo(PillModel::revealAll);
    ASSERT_TRUE(EventLoop::runUntil([&] { return chip(2) && chip(0)->opacity() == 1.0 && chip(2)->opacity() == 1.0; }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("pillTextArea")->hasActiveFocus(); }));
    ASSERT_TRUE(key("Left"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->selectedSuggestionIndex() == 2; }));

    const QString clicked = model()->suggestions().at(0);
    click(chip(0), "the first chip");
    ASSERT_TRUE(EventLoop::runUntil([&] { return store.active() && !store.active()->messages.isEmpty(); }, 10000));
    EXPECT_EQ(store.active()->messages.first().text, clicked);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model()->submitting(); }, 10000));
    EXPECT_EQ(store.active()->messages.size(), 2);
}

TEST_F(PillViewDesktop, HelpOpensOnceByItselfAndItsButtonTogglesIt)
{
    UserDefaults::standard().remove(PillViewState::helpSeenKey);
    showAndSettle();
    QObject *help = popover();
    ASSERT_NE(help, nullptr);
    auto open = [&] { return help->property("opened").toBool(); };
    auto closed = [&] { return !help->property("visible").toBool(); };
    ASSERT_TRUE(EventLoop::runUntil(open));
    EXPECT_TRUE(UserDefaults::standard().value(PillViewState::helpSeenKey).toBool());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil(closed));
    EXPECT_TRUE(controller->isVisible());

    click("helpButton");
    ASSERT_TRUE(EventLoop::runUntil(open));
    click("helpButton");
    ASSERT_TRUE(EventLoop::runUntil(closed));
    EventLoop::runFor(300);
    EXPECT_TRUE(closed()) << "the press that closed it must not open it again";
    click("helpButton");
    ASSERT_TRUE(EventLoop::runUntil(open));
}

// A new user's first look: the guide opens beside its button while the field keeps the keys, so
// the question typed at once is the one that reaches the model.
TEST_F(PillViewDesktop, TheFirstQuestionReachesTheModelWhileTheGuideShows)
{
    UserDefaults::standard().remove(PillViewState::helpSeenKey);
    LogCapture log;
    showAndSettle();
    QObject *help = popover();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(EventLoop::runUntil([&] { return help->property("opened").toBool(); }));
    controller->panel()->grabWindow();
    EXPECT_TRUE(item("pillTextArea")->hasActiveFocus());
    QQuickItem *guide = QuickViewHost::find(controller->panel()->contentItem(), QStringLiteral("helpScroll"));
    ASSERT_NE(guide, nullptr);
    const QRectF guideRect = sceneRect(guide);
    const QRectF card = sceneRect(item("inputCard"));
    const QRectF button = sceneRect(item("helpButton"));
    EXPECT_GT(guideRect.height(), 100);
    EXPECT_LE(guideRect.bottom(), card.top()) << "the guide covers the input card";
    EXPECT_GE(guideRect.top(), button.bottom());
    EXPECT_NEAR(guideRect.right(), button.right(), 1);
    if (const QByteArray dir = qgetenv("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
        controller->panel()->grabWindow().save(QString::fromUtf8(dir) + QStringLiteral("/pill-first-run-guide.png"));

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("when is my reservation")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->query() == QStringLiteral("when is my reservation"); }))
        << model()->query().toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return !help->property("visible").toBool(); })) << "the first key closes the guide";
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(EventLoop::runUntil([&] {
        const auto active = store.active();
        return active && !active->messages.isEmpty();
    }));
    EXPECT_EQ(store.active()->messages.first().text, QStringLiteral("when is my reservation"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !proxy.requestsTo(QStringLiteral("/v1/deepseek")).isEmpty(); }));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("Binding loop"))) << line.toStdString();
}

// The quick guide keeps a margin under its rows: where the pill is too short for all of them,
// they are cut above the card's edge, not at it, and a scroll bar says more follows; scrolled to
// its end, the last row ends inside that margin too.
TEST_F(PillViewDesktop, TheQuickGuidesRowsEndAboveItsCardsEdge)
{
    showAndSettle();
    click("helpButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return popover()->property("opened").toBool(); }));
    QQuickItem *window = controller->panel()->contentItem();
    QQuickItem *scroll = QuickViewHost::find(window, QStringLiteral("helpScroll"));
    auto *card = popover()->property("background").value<QQuickItem *>();
    ASSERT_TRUE(scroll && card);
    controller->panel()->grabWindow();
    ASSERT_GT(scroll->property("contentHeight").toReal(), scroll->height()) << "the whole guide fits: nothing is cut";
    // The lowest pixel of a row that shows: a row the view cuts ends where the view does.
    const auto lowestRow = [&] {
        const QRectF view = sceneRect(scroll);
        qreal lowest = 0;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
            if (at->inherits("QQuickText") && !at->property("text").toString().isEmpty()) {
                const QRectF shown = sceneRect(at) & view;
                if (!shown.isEmpty())
                    lowest = std::max(lowest, shown.bottom());
            }
            for (QQuickItem *child : at->childItems())
                walk(child);
        };
        walk(scroll);
        return lowest;
    };
    const qreal edge = sceneRect(card).bottom();
    EXPECT_LE(lowestRow(), edge - 8) << "a row runs to the card's edge";
    QQuickItem *bar = QuickViewHost::find(window, QStringLiteral("helpScrollBar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible() && bar->width() > 0) << "nothing shows that the guide scrolls";

    scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
    controller->panel()->grabWindow();
    EXPECT_LE(lowestRow(), edge - 8) << "the last row runs to the card's edge";
    if (const QByteArray dir = qgetenv("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
        controller->panel()->grabWindow().save(QString::fromUtf8(dir) + QStringLiteral("/pill-guide-scrolled.png"));
}

// Escape while the guide shows closes the guide, not the pill.
TEST_F(PillViewDesktop, EscapeClosesTheGuideBeforeThePill)
{
    showAndSettle();
    click("helpButton");
    ASSERT_TRUE(EventLoop::runUntil([&] { return popover()->property("opened").toBool(); }));
    EXPECT_TRUE(item("pillTextArea")->hasActiveFocus());
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !popover()->property("visible").toBool(); }));
    EventLoop::runFor(200);
    EXPECT_TRUE(controller->panel()->isVisible());
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->panel()->isVisible(); }));
}

// At the opening size the field has a sentence's width, and a long question breaks between words.
TEST_F(PillViewDesktop, TheFieldIsWideEnoughToTypeInAndWrapsAtWords)
{
    showAndSettle();
    EXPECT_EQ(controller->panel()->size(), QSize(432, 440));
    controller->panel()->grabWindow();
    EXPECT_GE(sceneRect(item("pillTextField")).width(), 240);
    EXPECT_TRUE(sceneRect(item("cardFace")).contains(sceneRect(item("pillTextField"))));
    const QString question = QStringLiteral(
        "could you please look at the reservation I made for dinner on Friday and tell me whether the "
        "restaurant confirmed the table for four people near the window because my friends are coming "
        "from out of town and I would like everything to be ready before they arrive tonight");
    ASSERT_GE(question.split(QLatin1Char(' ')).size(), 40);
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("2"), question}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return model()->query() == question; }, 20000)) << model()->query().toStdString();
    controller->panel()->grabWindow();
    QQuickItem *area = item("pillTextArea");
    int lines = 1;
    qreal lineY = -1;
    for (int i = 0; i < question.size(); ++i) {
        QRectF at;
        QMetaObject::invokeMethod(area, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, i));
        if (lineY >= 0 && at.y() > lineY + 1) {
            ++lines;
            EXPECT_EQ(question.at(i - 1), QLatin1Char(' ')) << "broken inside a word at " << i << ": "
                                                             << question.mid(i - 8, 16).toStdString();
        }
        lineY = at.y();
    }
    EXPECT_GE(lines, 3);
    // Every icon of the card is still there, below the field.
    for (const char *control : {"homeButton", "voiceIcon", "proReasoningToggle", "interviewToggle", "newChatButton", "sendButton"})
        EXPECT_TRUE(shows(control)) << control;
}

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// The strongest contrast in the rectangle against its most common colour (what it is drawn on).
double strongestContrast(const QImage &shot, QRect rect)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), ground = it.key();
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(it.key()), QColor(ground)));
    return best;
}

// The slab is dark in both appearances: what is drawn straight on it stays light in the light
// appearance too.
TEST_F(PillViewDesktop, MarksOnTheSlabReadInTheLightAppearance)
{
    seedConversation();
    showAndSettle();
    model()->setReplyingToId(store.active()->messages.last().id);
    QuickViewHost::setDark(false);
    EventLoop::runFor(200);
    const QImage shot = controller->panel()->grabWindow();
    if (const QByteArray dir = qgetenv("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromUtf8(dir) + QStringLiteral("/pill-light-marks.png"));
    struct Mark {
        const char *name;
        double least;
    };
    for (const Mark mark : {Mark{"helpButton", 3}, Mark{"resizeGrip", 3}, Mark{"replyQuote", 4.5}}) {
        QQuickItem *found = item(mark.name);
        ASSERT_TRUE(found && found->isVisible()) << mark.name;
        const QRect rect = sceneRect(found).toAlignedRect().intersected(shot.rect());
        EXPECT_GE(strongestContrast(shot, rect), mark.least) << mark.name;
    }
    // The dots are lighter than the slab they sit on, as in the dark appearance.
    EXPECT_GT(shot.pixelColor(171, 45).lightness(), shot.pixelColor(180, 45).lightness());
    // The stealth look's label is set in the desktop's own fixed-pitch face.
    UserDefaults::standard().setValue(StealthSetting::defaultsKey, true);
    EventLoop::runFor(100);
    QQuickItem *label = item("stealthLabel");
    ASSERT_TRUE(label && label->isVisible());
    EXPECT_EQ(QFontInfo(label->property("font").value<QFont>()).family(),
              QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
}

// A reply target with nothing to quote shows no chip and is no target: the next message is sent
// as a plain one.
TEST_F(PillViewDesktop, AReplyTargetWithNothingToQuoteIsDropped)
{
    seedConversation();
    const ChatMessage empty = ChatMessage::make(ChatMessage::Role::Assistant, QString(), QDateTime::currentDateTimeUtc());
    store.append(empty);
    showAndSettle();
    model()->setReplyingToId(store.active()->messages.first().id);
    controller->panel()->grabWindow();
    EXPECT_TRUE(shows("replyChip"));
    model()->setReplyingToId(empty.id);
    controller->panel()->grabWindow();
    EXPECT_FALSE(shows("replyChip"));
    EXPECT_FALSE(model()->replyingToId().has_value());
}

// Looking at another chat hides the chip but keeps the target: back in its chat the chip returns
// and the next message is sent as a reply to it.
TEST_F(PillViewDesktop, AReplyTargetSurvivesALookAtAnotherChat)
{
    seedConversation();
    const QUuid first = *store.activeId();
    const ChatMessage target = store.active()->messages.last();
    showAndSettle();
    model()->setReplyingToId(target.id);
    controller->panel()->grabWindow();
    ASSERT_TRUE(shows("replyChip"));

    model()->newChat();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("elsewhere"), QDateTime::currentDateTimeUtc()));
    controller->panel()->grabWindow();
    EXPECT_FALSE(shows("replyChip"));
    EXPECT_EQ(model()->replyingToId(), std::optional<QUuid>(target.id));

    model()->switchToConversation(first);
    controller->panel()->grabWindow();
    EXPECT_TRUE(shows("replyChip"));
    model()->setQuery(QStringLiteral("Why is that?"));
    model()->submit();
    QByteArray sent;
    ASSERT_TRUE(EventLoop::runUntil([&] {
        for (const FakeProxy::Request &request : proxy.requestsTo(QStringLiteral("/v1/deepseek")))
            if (!request.hasHeader("x-parlune-internal"))
                sent = request.body;
        return !sent.isEmpty();
    }));
    EXPECT_TRUE(sent.contains("Replying to your earlier message: \\\"Hi there.\\\"")) << sent.toStdString();
}

TEST_F(PillViewDesktop, HelpStaysClosedOnALaterRun)
{
    // A fresh installation opened the help once before this run; the flag stays set.
    showAndSettle();
    EventLoop::runFor(PillViewState::helpDelayMs + 400);
    EXPECT_FALSE(popover()->property("visible").toBool());
    EXPECT_TRUE(UserDefaults::standard().value(PillViewState::helpSeenKey).toBool());
}

TEST_F(PillViewDesktop, EscapeHidesThePill)
{
    showAndSettle();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->panel()->isVisible(); }));
    EXPECT_FALSE(controller->isVisible());
}

// Each face of the view, light and dark: saved where PARLUNE_SCREENSHOT_DIR points, and probed
// for the card's paper, the slab's dots near the upper middle and none in its bottom corners.
TEST_F(PillViewDesktop, DrawsEachFaceInLightAndDark)
{
    const char *names[] = {"home", "conversation", "error", "interview"};
    for (int face = 0; face < 4; ++face) {
        if (face == 1)
            seedConversation();
        if (face == 2) {
            failTurn("The proxy answered 502: upstream down.");
            revealTo(21);
        }
        if (face == 3) {
            model()->newChat();
            seedConversation();
            interview.set(true, QDateTime::currentDateTimeUtc().addSecs(-65));
        }
        showAndSettle();
        QQuickItem *card = item("cardFace");
        const QPoint centre = sceneRect(card).center().toPoint() + QPoint(40, 0);
        for (const bool dark : {false, true}) {
            QuickViewHost::setDark(dark);
            EventLoop::runFor(200);
            const QImage shot = controller->panel()->grabWindow();
            if (const QByteArray dir = qgetenv("PARLUNE_SCREENSHOT_DIR"); !dir.isEmpty())
                shot.save(QStringLiteral("%1/pill-view-%2-%3.png").arg(QString::fromUtf8(dir), QString::fromUtf8(names[face]),
                                                                      dark ? QStringLiteral("dark") : QStringLiteral("light")));
            const QColor paper = shot.pixelColor(centre);
            EXPECT_EQ(paper.alpha(), 255) << names[face];
            EXPECT_EQ(dark ? paper.lightness() < 100 : paper.lightness() > 150, true) << names[face] << " " << dark;
            // The slab starts 18 in, its dots 9 further on an 18 grid.
            EXPECT_NE(shot.pixelColor(171, 45), shot.pixelColor(180, 45)) << names[face] << " dot at (171, 45)";
            for (const QPoint dot : {QPoint(27, 405), QPoint(333, 405)})
                EXPECT_EQ(shot.pixelColor(dot), shot.pixelColor(dot + QPoint(dot.x() < 180 ? 4 : -4, 0)))
                    << names[face] << " dot at " << dot.x() << "," << dot.y();
        }
        QuickViewHost::setDark(false);
        controller->hide();
        ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->panel()->isVisible(); }));
    }
}

} // namespace
