/*
 * Types messages into a PillModel wired to fakes and checks where each one goes: to a chat relay,
 * to a background task, to a waiting task's question or to the tutorial. The fixture's proxy
 * answers with whatever its response members hold when a request arrives, so a test sets them
 * before it sends, then compares the store's texts with the recorded requests. Bubble pauses,
 * element detection, clicks and timers are released by hand where the order of events matters.
 * ScreenCapture keeps a latch outside the fixture, so tests that may grab the screen reset it for
 * the next one.
 */
#include "agent/MessageLogStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "agent/TaskSupervisor.h"
#include "companion/CompanionManager.h"
#include "companion/OverlayWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "pill/ReplyBubbles.h"
#include "platform/NotificationCenter.h"
#include "screen/ScreenCapture.h"
#include "support/AgentStores.h"
#include "support/EventLoop.h"
#include "support/FakeClickSource.h"
#include "support/FakeProxy.h"
#include "support/FakeScreenGrabber.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/ProxyEnvironment.h"
#include "support/QStringPrinter.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Agent tasks as the test sets them; records what the pill hands over.
class FakeSupervisor final : public TaskSupervisor
{
public:
    // At most one task exists, and every look-up below reads it. Its status is not looked at, so a
    // failed task is handed out like a running one and the model has to judge it itself.
    std::optional<AgentTask> waiting;
    QList<QPair<QUuid, QString>> responses;
    struct Spawn {
        QString prompt, title;
        std::optional<QUuid> conversationId;
        std::optional<QString> priorContext;
    };
    QList<Spawn> spawns;

    // A task without a conversation matches no chat, since an empty optional never equals an id.
    std::optional<AgentTask> pendingTask(const QUuid &conversationId) const override
    {
        return waiting && waiting->conversationId == conversationId ? waiting : std::nullopt;
    }
    QList<AgentTask> waitingTasks(const QUuid &conversationId) const override
    {
        const std::optional<AgentTask> task = pendingTask(conversationId);
        return task ? QList<AgentTask>{*task} : QList<AgentTask>{};
    }
    std::optional<AgentTask> task(const QUuid &id) const override
    {
        return waiting && waiting->id == id ? waiting : std::nullopt;
    }
    // Only records the answer: the task stays in `waiting` until the test clears it.
    void respond(const QUuid &taskId, const QString &message) override { responses.append({taskId, message}); }
    // The returned id is new and is not stored, so task() will not find it afterwards.
    QUuid spawn(const QString &prompt, const QString &title, std::optional<QUuid> conversationId,
                std::optional<QString> priorContext) override
    {
        spawns.append({prompt, title, conversationId, priorContext});
        return QUuid::createUuid();
    }
};

// The bubble pauses, released by the test (or at once when `immediate`).
class BubblePauses : public QObject
{
    Q_OBJECT

public:
    // While true, a pause ends without suspending, so most tests run a reply of several bubbles
    // straight through.
    bool immediate = true;
    // Holds every pause asked for, the immediate ones included, so its size counts the pauses and
    // not the suspensions.
    QList<std::chrono::milliseconds> requested;
    // The number of coroutines now suspended in a pause. Tests wait for it to reach 1 before they
    // call advance(), because a signal emitted while nobody waits is lost.
    int waiting = 0;
    void advance() { Q_EMIT advanced(); }

    PillModel::Sleep sleep()
    {
        // The function keeps a pointer to this object, so the object must outlive the model. The
        // coroutine is static and gets what it needs as parameters, so it does not depend on the
        // lambda still being there when it resumes.
        return [this](std::chrono::milliseconds duration, CancellationToken cancel) { return wait(this, duration, cancel); };
    }

Q_SIGNALS:
    void advanced();

private:
    static QCoro::Task<void> wait(BubblePauses *self, std::chrono::milliseconds duration, CancellationToken cancel)
    {
        self->requested.append(duration);
        // A token that is already cancelled must not reach the wait below, where a test that is
        // done with the turn might never call advance().
        if (self->immediate || cancel.isCancelled())
            co_return;
        ++self->waiting;
        // The wake-up is queued, so the coroutine resumes from the event loop and not in the
        // middle of the call that cancels. The signal is shared: it releases whichever pauses are
        // waiting.
        const int handler = cancel.onCancel([self] { QMetaObject::invokeMethod(self, &BubblePauses::advance, Qt::QueuedConnection); });
        // A cancelled pause returns normally, just like one that has run out; nothing is thrown
        // from here.
        co_await qCoro(self, &BubblePauses::advanced);
        // Without this a later cancel of the same token would queue another advance and could
        // release a pause that should still hold.
        cancel.removeHandler(handler);
        --self->waiting;
    }
};

// Element location as the test scripts it: a point or none, held until released when asked.
class FakeDetector : public QObject
{
    Q_OBJECT

public:
    // With no point set, the detection fails with NoToolUse.
    std::optional<QPointF> point;
    bool hold = false;
    // Filled as soon as a detection begins, before any hold, so a test can wait for it to know
    // that one is under way.
    QList<QSize> asked;
    void release() { Q_EMIT released(); }

    PointerTask::Detect detect()
    {
        return [this](QByteArray, QString, int width, int height) { return run(this, width, height); };
    }

Q_SIGNALS:
    void released();

private:
    static QCoro::Task<PointerTask::Hit> run(FakeDetector *self, int width, int height)
    {
        self->asked.append(QSize(width, height));
        // The test has to see an entry in `asked` before it calls release(); a release that comes
        // earlier wakes nobody.
        if (self->hold)
            co_await qCoro(self, &FakeDetector::released);
        // The point is read after the hold, so a value set while the detection is held still
        // counts.
        if (!self->point)
            throw ComputerUseDetector::DetectionError(ComputerUseDetector::DetectionError::Kind::NoToolUse);
        co_return PointerTask::Hit{*self->point, QSize(width, height)};
    }
};

// The members are destroyed in reverse order, so the model, declared last, goes first and never
// outlives a fake it points to. `scheduler` stands for the pauses between bubbles, `timers` for
// the tutorial's time-outs.
class PillModelTest : public ::testing::Test
{
protected:
    PillModelTest()
    {
        proxy.installContract();
        // Replies on the DeepSeek relay; the title request is the internal one.
        proxy.route("POST", QStringLiteral("/v1/deepseek"), [this](const FakeProxy::Request &request) {
            // The handlers capture the fixture and return its members at the time of the request.
            // Assigning a member is therefore enough to change the next answer; the routes need
            // not be installed again.
            if (request.hasHeader("x-parlune-internal"))
                return titleResponse;
            return replyResponse;
        });
        proxy.route("POST", QStringLiteral("/v1/chat"), [this](const FakeProxy::Request &) { return claudeResponse; });
        extractor.enabled = false;
        // Copied once, at construction. Later changes are made on grabber.allowed itself.
        grabber.allowed = screenAllowed;

        // The model is given the overlay, not the companion, so the companion has to be attached
        // for a pointed element to show up anywhere.
        overlay.pindleCompanion = &companion;
        model = std::make_unique<PillModel>(services(), &overlay, &store);
    }

    // The test's parts; the detection is the scripted one.
    PillModel::Services services()
    {
        // Builds a new value on each call, so a test can change one entry and make its own model,
        // as those with the real detector and the real supervisor do.
        PillModel::Services services;
        services.screenCapture = &capture;
        services.readText = [this](QByteArray, QSizeF) -> QCoro::Task<QString> {
            // Counting the calls lets a test tell a screen that was never read from one that was
            // read and held no text.
            ++ocrCalls;
            co_return ocrText;
        };
        services.supervisor = &supervisor;
        services.messageLog = &messageLog;
        services.memoryExtractor = &extractor;
        services.paths = PillPrompts::Paths{dir.filePath(QStringLiteral("memory.md")), dir.filePath(QStringLiteral("SOUL.md")),
                                            dir.filePath(QStringLiteral("RuntimeMap.md"))};
        services.appState = [] { return PillPrompts::AppState{}; };
        services.sleep = scheduler.sleep();
        services.detect = detector.detect();
        services.clicks = &clicks;
        services.scheduler = &timers;
        return services;
    }

    // Sets the DeepSeek answer alone. A test whose turn may go to /v1/chat has to set
    // claudeResponse as well.
    void reply(const QStringList &pieces) { replyResponse = FakeProxy::Response::sse(FakeProxy::deepSeekEvents(pieces)); }

    // Types and sends a message, then waits for its turn to end.
    void send(const QString &text)
    {
        model->setQuery(text);
        model->submit();
        // The ASSERT ends this helper and not the test, so after a timeout the caller runs on with
        // a failure recorded.
        ASSERT_TRUE(EventLoop::runUntil([&] { return !model->submitting(); }, 10000));
    }

    // Covers one path at a time and leaves out title requests. To show that no reply was asked for
    // at all, both relay paths must be checked.
    QList<FakeProxy::Request> replyRequests(const QString &path = QStringLiteral("/v1/deepseek")) const
    {
        QList<FakeProxy::Request> out;
        for (const FakeProxy::Request &request : proxy.requestsTo(path)) {
            if (!request.hasHeader("x-parlune-internal"))
                out.append(request);
        }
        return out;
    }

    static QString lastUserText(const FakeProxy::Request &request)
    {
        const nlohmann::json body = request.json();
        const nlohmann::json &content = body["messages"].back()["content"];
        // Content is either a plain string or a list of blocks. In a list the text is expected in
        // the last block, after a picture for instance.
        if (content.is_string())
            return QString::fromStdString(content.get<std::string>());
        return QString::fromStdString(content.back()["text"].get<std::string>());
    }

    // Returns copies, and an empty list when no chat is active, so a result does not change as the
    // reply goes on.
    QList<ChatMessage> messages() const { return store.active() ? store.active()->messages : QList<ChatMessage>{}; }
    QStringList texts() const
    {
        QStringList out;
        for (const ChatMessage &message : messages())
            out.append(message.text);
        return out;
    }

    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    QTemporaryDir dir;
    ManualClock clock;
    ConversationStore store{dir.filePath(QStringLiteral("conversations.json")), &clock};
    bool screenAllowed = true;
    FakeScreenGrabber grabber;
    ScreenCapture capture{&grabber, clock};
    QString ocrText;
    int ocrCalls = 0;
    FakeSupervisor supervisor;
    MessageLogStore messageLog{dir.filePath(QStringLiteral("logs")), &clock};
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{}};
    BubblePauses scheduler;
    FakeProxy::Response replyResponse = FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Sure.")}));
    FakeProxy::Response titleResponse = FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("A Title")}));
    FakeProxy::Response claudeResponse = FakeProxy::Response::sse(FakeProxy::anthropicEvents({QStringLiteral("I see it.")}));
    FakeDetector detector;
    FakeClickSource clicks;
    ManualScheduler timers;
    CompanionManager companion;
    OverlayWindowController overlay;
    std::unique_ptr<PillModel> model;
};
} // namespace

TEST_F(PillModelTest, TheUsersMessageAndAnEmptyBubbleAreShownBeforeTheTurnStarts)
{
    send(QStringLiteral("define entropy")); // an earlier exchange
    model->setQuery(QStringLiteral("define enthalpy"));
    model->submit();

    const QList<ChatMessage> now = messages();
    // Two messages from the earlier exchange, then the new one and its empty bubble.
    ASSERT_EQ(now.size(), 4);
    EXPECT_EQ(now[2].text, QStringLiteral("define enthalpy"));
    EXPECT_TRUE(now[3].isStreaming);
    EXPECT_EQ(now[3].text, QString());
    // The turn begins once the event loop runs. Nothing has run it since submit, so the state seen
    // here is what the user sees first.
    EXPECT_EQ(replyRequests().size(), 1); // only the earlier turn's
    EXPECT_TRUE(model->submitting());
    EXPECT_EQ(model->query(), QString());

    ASSERT_TRUE(EventLoop::runUntil([&] { return !model->submitting(); }, 10000));
    // The history holds the earlier exchange, not the new message and its bubble.
    const nlohmann::json body = replyRequests().at(1).json();
    ASSERT_EQ(body["messages"].size(), 4u); // system, earlier user, earlier reply, the new text
    EXPECT_EQ(body["messages"][1]["content"], "define entropy");
    EXPECT_EQ(body["messages"][2]["content"], "Sure.");
    EXPECT_EQ(lastUserText(replyRequests().at(1)), QStringLiteral("define enthalpy"));
}

// Follows a question from the task's own chat, through the home view and another chat, back to its
// answer. Opening the question must switch the chat and choose the question as the reply target;
// the submit then goes to the supervisor and not to a relay.
TEST_F(PillModelTest, AnAnswerToTheAgentLandsInTheTasksOwnChat)
{
    // The task asked in one chat; the user has gone on in another since.
    const QUuid taskChat = store.startNew();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Tidy my drafts"), clock.now()));
    store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Which draft should I send?"), clock.now()));
    AgentTask task;
    task.id = QUuid::createUuid();
    task.conversationId = taskChat;
    task.status = AgentTask::Status::Running;
    task.pendingQuestion = QStringLiteral("Which draft should I send?");
    supervisor.waiting = task;
    // Starting this chat makes it the active one, so a switch back to the task's chat can be seen
    // below.
    const QUuid otherChat = store.startNew();
    model->showHome();

    // A task that waits for nothing, or is unknown, changes nothing.
    AgentTask finished = task;
    // The pending question is still set on this copy. It is the Failed status that must keep the
    // pill where it is, because the fake supervisor hands the task out all the same.
    finished.status = AgentTask::Status::Failed;
    supervisor.waiting = finished;
    model->openTaskQuestion(task.id);
    model->openTaskQuestion(QUuid::createUuid());
    EXPECT_EQ(store.activeId(), otherChat);
    EXPECT_TRUE(model->wantsHomeView());
    EXPECT_FALSE(model->replyingToId());

    supervisor.waiting = task;
    model->openTaskQuestion(task.id);
    EXPECT_EQ(store.activeId(), taskChat);
    EXPECT_FALSE(model->wantsHomeView());
    ASSERT_TRUE(model->replyingToMessage());
    EXPECT_EQ(model->replyingToMessage()->text, QStringLiteral("Which draft should I send?"));

    model->setQuery(QStringLiteral("the second one"));
    model->submit();
    // The answer is there as soon as submit returns; no event loop runs in between, and no turn is
    // started.
    ASSERT_EQ(supervisor.responses.size(), 1);
    EXPECT_EQ(supervisor.responses[0].first, task.id);
    EXPECT_EQ(supervisor.responses[0].second, QStringLiteral("the second one"));
    EXPECT_TRUE(supervisor.spawns.isEmpty());
    EXPECT_FALSE(model->submitting());
    EXPECT_FALSE(model->replyingToId());
    // The answer also joins the task's chat as the user's own message, with no assistant bubble
    // after it.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Tidy my drafts"), QStringLiteral("Which draft should I send?"),
                                    QStringLiteral("the second one")}));
    EXPECT_TRUE(store.conversation(otherChat)->messages.isEmpty());
    EXPECT_TRUE(replyRequests().isEmpty());
}

// A bare "yes" must not approve something the user had not seen when they began to type. The three
// tries below differ in what ties the word to the question: a draft begun too early, a chat that
// has moved on, and an explicit reply.
TEST_F(PillModelTest, AQuestionThatArrivesWhileTheUserTypesWaitsForItsOwnAnswer)
{
    store.startNew();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("mail the report to bob"), clock.now()));
    store.append(ChatMessage::make(ChatMessage::Role::Assistant, PillModel::backgroundJobReply, clock.now()));
    // This first key starts the draft. The later setQuery only extends it, so the draft counts as
    // older than the question that arrives between the two.
    model->setQuery(QStringLiteral("y"));
    // The task's question lands between the first key and Return.
    AgentTask task;
    task.id = QUuid::createUuid();
    task.conversationId = store.activeId();
    task.status = AgentTask::Status::Running;
    task.pendingQuestion = QStringLiteral("Send the report to bob@example.com? Reply yes to let me.");
    const ChatMessage question = ChatMessage::make(ChatMessage::Role::Assistant, *task.pendingQuestion, clock.now());
    store.append(question);
    supervisor.waiting = task;
    model->setQuery(QStringLiteral("yes"));
    model->submit();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model->submitting(); }, 10000));
    EXPECT_TRUE(supervisor.responses.isEmpty());
    // The "yes" went to the chat model as an ordinary message, and its reply is what stands after
    // the question from now on.
    ASSERT_EQ(replyRequests().size(), 1);
    EXPECT_EQ(lastUserText(replyRequests().first()), QStringLiteral("yes"));

    // Begun after the question was there, but the chat has since spoken: only a reply to it answers.
    send(QStringLiteral("yes"));
    EXPECT_TRUE(supervisor.responses.isEmpty());
    // The question is no longer the last message, but naming it as the target ties the answer to
    // it whatever was said since.
    model->setReplyingToId(question.id);
    model->setQuery(QStringLiteral("yes"));
    model->submit();
    ASSERT_EQ(supervisor.responses.size(), 1);
    EXPECT_EQ(supervisor.responses[0].first, task.id);
    EXPECT_EQ(supervisor.responses[0].second, QStringLiteral("yes"));
}

// Each case runs its setup, then types and submits its query, then checks the result. The lambdas
// capture by reference, so the values they share are declared ahead of the table.
TEST_F(PillModelTest, RoutingOfTheEdgeCases)
{
    struct Case {
        const char *name;
        std::function<void()> setup;
        QString query;
        // What the chat shows afterwards (the conversation's texts) and what goes on.
        std::function<void()> check;
    };
    // 150 + 1 + 149 characters. The quote turns the line feed into a space and keeps the first
    // 200, which are 150 x, the space and 49 y.
    const QString longTarget = QString(150, u'x') + QStringLiteral("\n") + QString(149, u'y');
    // Filled in by a setup, since the id is not known until the message is made.
    QUuid targetId;
    const Case cases[] = {
        {"blank", [] {}, QStringLiteral("   "),
         [&] {
             // A blank message is not sent, and it is not cleared from the field either.
             EXPECT_TRUE(texts().isEmpty());
             EXPECT_EQ(model->query(), QStringLiteral("   "));
         }},
        {"busy",
         [&] {
             // Leaves a turn in progress on purpose; the query of this case then meets a busy
             // pill.
             model->setQuery(QStringLiteral("define one"));
             model->submit();
         },
         QStringLiteral("define two"),
         [&] {
             // The second message stays in the field for the user to send later.
             EXPECT_EQ(model->query(), QStringLiteral("define two"));
             EXPECT_EQ(texts().first(), QStringLiteral("define one"));
             EXPECT_FALSE(texts().contains(QStringLiteral("define two")));
         }},
        {"agent question",
         [&] {
             // The question is the last message in the chat and the draft begins after it, so
             // plain text answers it without a chosen reply target.
             store.startNew();
             AgentTask task;
             task.id = QUuid::createUuid();
             task.conversationId = store.activeId();
             task.status = AgentTask::Status::Running;
             task.pendingQuestion = QStringLiteral("Which folder?");
             supervisor.waiting = task;
             store.append(ChatMessage::make(ChatMessage::Role::Assistant, *task.pendingQuestion, clock.now()));
         },
         QStringLiteral("The blue one"),
         [&] {
             EXPECT_EQ(texts(), (QStringList{QStringLiteral("Which folder?"), QStringLiteral("The blue one")}));
             ASSERT_EQ(supervisor.responses.size(), 1);
             EXPECT_EQ(supervisor.responses[0].first, supervisor.waiting->id);
             EXPECT_EQ(supervisor.responses[0].second, QStringLiteral("The blue one"));
             EXPECT_FALSE(model->submitting());
             EXPECT_EQ(model->query(), QString());
         }},
        {"reply target of 300 characters",
         [&] {
             store.startNew();
             ChatMessage target = ChatMessage::make(ChatMessage::Role::Assistant, longTarget, clock.now());
             targetId = target.id;
             store.append(target);
             model->setReplyingToId(targetId);
         },
         QStringLiteral("define that"),
         [&] {
             EXPECT_EQ(texts().at(1), QStringLiteral("define that"));
             const QString quoted = (QString(150, u'x') + u' ' + QString(49, u'y'));
             EXPECT_EQ(lastUserText(replyRequests().last()), QStringLiteral("Replying to your earlier message: \"") + quoted
                                                              + QStringLiteral("\"\n\nMy follow-up: define that"));
             EXPECT_FALSE(model->replyingToId());
         }},
        {"background job with its prior context",
         [&] {
             store.startNew();
             store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("  hello  "), clock.now()));
             store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral(" "), clock.now()));
         },
         QStringLiteral("research the best hiking boots"),
         [&] {
             EXPECT_EQ(texts().mid(2), (QStringList{QStringLiteral("research the best hiking boots"), PillModel::backgroundJobReply}));
             EXPECT_FALSE(messages().last().isStreaming);
             EXPECT_FALSE(model->submitting());
             ASSERT_EQ(supervisor.spawns.size(), 1);
             EXPECT_EQ(supervisor.spawns[0].conversationId, store.activeId());
             // "  hello  " is trimmed and the blank assistant message is left out, so three
             // messages, the new request included, give two lines.
             EXPECT_EQ(supervisor.spawns[0].priorContext,
                       QStringLiteral("- user: hello\n- user: research the best hiking boots"));
             EXPECT_TRUE(replyRequests().isEmpty());
         }},
        {"tutorial request, then an off-script job",
         [&] {
             // The walk-through is a complete turn of its own, so the tutorial is already active
             // when the job is typed.
             send(QStringLiteral("walk me through turning on dark mode"));
             EXPECT_TRUE(model->tutorial()->isActive());
         },
         QStringLiteral("research the best hiking boots for a long winter trip"),
         [&] {
             EXPECT_FALSE(model->tutorial()->isActive());
             EXPECT_EQ(model->tutorial()->lastEndReason(), QStringLiteral("user typed off-script"));
             EXPECT_EQ(supervisor.spawns.size(), 1);
         }},
        {"the tutorial's own continuation",
         [&] {
             send(QStringLiteral("walk me through turning on dark mode"));
         },
         PillModel::tutorialContinuation,
         [&] {
             EXPECT_TRUE(model->tutorial()->isActive());
             // The continuation sounds like the user's text but keeps the tutorial going, unlike
             // the job in the case before it.
             EXPECT_EQ(lastUserText(replyRequests().last()), PillModel::tutorialContinuation);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.setConversations({});
        store.setActiveId(std::nullopt);
        supervisor.waiting.reset();
        supervisor.spawns.clear();
        supervisor.responses.clear();
        model->newChat();
        // The reason left here is "test", so a different one read in a check must come from the
        // case itself.
        model->tutorial()->end(QStringLiteral("test"));
        // Cleared before the setup and not after it, so requests made by a setup are still in the
        // list. The checks therefore look at the last one.
        proxy.requests.clear();
        c.setup();
        model->setQuery(c.query);
        model->submit();
        // The busy case has to be checked while its first turn still runs. The wait after the
        // check then ends that turn before the next case resets the chat.
        if (std::string(c.name) != "busy")
            EventLoop::runUntil([&] { return !model->submitting(); }, 10000);
        c.check();
        EventLoop::runUntil([&] { return !model->submitting(); }, 10000);
    }
}

// A message goes to the background agent only when it asks for work the agent's tools do; a
// greeting or a question that mentions a day is a chat turn.
TEST_F(PillModelTest, EverydayMessagesTakeTheirRoute)
{
    const struct {
        QString text;
        bool job;
    } cases[] = {
        {QStringLiteral("hello, what can you do for me today"), false},
        {QStringLiteral("Good morning! How are you today?"), false},
        {QStringLiteral("what day of the week is it today"), false},
        {QStringLiteral("is it going to rain tomorrow in Lyon?"), false},
        {QStringLiteral("tell me a joke about mondays"), false},
        {QStringLiteral("what's my best option for learning Rust?"), false},
        {QStringLiteral("what did you mean by that last answer?"), false},
        {QStringLiteral("what's a good book about Roman history"), false},
        {QStringLiteral("what's on my calendar tomorrow?"), true},
        {QStringLiteral("am I free on thursday afternoon?"), true},
        {QStringLiteral("what do I have today"), true},
        {QStringLiteral("schedule lunch with Sam on friday"), true},
        {QStringLiteral("what did Anna email me about the invoice"), true},
        {QStringLiteral("summarise my inbox please"), true},
        {QStringLiteral("organise my downloads folder"), true},
        {QStringLiteral("research the best hiking boots for winter"), true},
        // A long answer is still an answer: the chat writes it.
        {QStringLiteral("write me a long answer about sorting lines in python"), false},
        {QStringLiteral("Write me a short explanation of how git rebase works"), false},
        {QStringLiteral("write me a report on electric bikes"), true},
        {QStringLiteral("write up the notes in my documents"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Without a new chat, the earlier messages could be taken into account when the next one
        // is judged.
        model->newChat();
        supervisor.spawns.clear();
        proxy.requests.clear();
        send(c.text);
        EXPECT_EQ(supervisor.spawns.size(), c.job ? 1 : 0);
        // Both relays are checked, because a chat turn may take either one. For a job both have to
        // be empty.
        EXPECT_EQ(replyRequests().isEmpty() && replyRequests(QStringLiteral("/v1/chat")).isEmpty(), c.job);
    }
}

// A reply quotes the model's earlier message to the model, but where the message goes, and what
// the turn looks at, is decided by what the user typed: the model's words never start a job, a
// tutorial or a pointer, nor send the screen.
TEST_F(PillModelTest, AReplyIsJudgedByTheUsersOwnWords)
{
    struct Case {
        const char *name;
        QString target; // the model's earlier message
        QString query;
        bool job;
        // Whether the screen is grabbed at all. "ok" and "thanks" let the turn look at it, while
        // "what's tls" does not, although the message it replies to talks about the screen.
        bool screenshot;
    };
    const Case cases[] = {
        {"an ok to an offer to look into a private file",
         QStringLiteral("I can look into ~/.local/share/fish/fish_history for that command."), QStringLiteral("ok"),
         false, true},
        {"an ok to an offer of a walk-through",
         QStringLiteral("Want me to walk you through it step by step? Here's how to open the settings."), QStringLiteral("ok"),
         false, true},
        {"a thanks to steps that click", QStringLiteral("Click the Save button, then press Return."), QStringLiteral("thanks"),
         false, true},
        {"a general question after talk of the screen", QStringLiteral("This chart on the screen shows the trend."),
         QStringLiteral("what's tls"), false, false},
        {"a job of the user's own", QStringLiteral("Your boots look worn."), QStringLiteral("research the best hiking boots"),
         true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The latch is static and outlives each turn, so without the reset one case could change
        // whether the next one grabs the screen.
        ScreenCapture::resetLatch();
        supervisor.spawns.clear();
        proxy.requests.clear();
        detector.asked.clear();
        grabber.grabs = 0;
        model->newChat();
        model->tutorial()->end(QStringLiteral("test"));
        store.startNew();
        const ChatMessage target = ChatMessage::make(ChatMessage::Role::Assistant, c.target, clock.now());
        store.append(target);
        // With the target set, the model has both texts at hand. Everything expected below must
        // follow from the query alone.
        model->setReplyingToId(target.id);
        send(c.query);

        EXPECT_EQ(texts().at(1), c.query);
        EXPECT_FALSE(model->tutorial()->isActive());
        EXPECT_TRUE(detector.asked.isEmpty());
        // Compared as yes or no; how many grabs a turn makes is left open.
        EXPECT_EQ(grabber.grabs > 0, c.screenshot);
        if (!c.job) {
            EXPECT_TRUE(supervisor.spawns.isEmpty());
            // The chat model still knows what is being replied to.
            EXPECT_TRUE(replyRequests(QStringLiteral("/v1/chat")).isEmpty());
            EXPECT_EQ(replyRequests().size(), 1);
            if (!replyRequests().isEmpty()) {
                // Every target in the table is shorter than 200 characters, so it is quoted whole.
                EXPECT_EQ(lastUserText(replyRequests().first()), QStringLiteral("Replying to your earlier message: \"") + c.target
                                                                     + QStringLiteral("\"\n\nMy follow-up: ") + c.query);
            }
            continue;
        }
        // The job is the user's words; what they reply to is context, next to the user's line.
        EXPECT_EQ(supervisor.spawns.size(), 1);
        if (supervisor.spawns.isEmpty())
            continue;
        // The prompt and the title leave the quoted message out, so the agent cannot take the
        // model's words for the user's request.
        EXPECT_EQ(supervisor.spawns[0].prompt, c.query);
        EXPECT_EQ(supervisor.spawns[0].title, c.query);
        // The target appears twice: as an ordinary line of the chat, and again behind
        // replyContextLine to mark it as the message replied to.
        EXPECT_EQ(supervisor.spawns[0].priorContext, QStringLiteral("- assistant: ") + c.target + u'\n'
                                                         + PillModel::replyContextLine + c.target
                                                         + QStringLiteral("\n- user: ") + c.query);
        EXPECT_TRUE(replyRequests().isEmpty());
    }
    ScreenCapture::resetLatch();
}

// The reply case with the real agent and its tools behind the pill: a model answer that names a
// private file opens nothing. An ok to it starts no task; a job the user asks in reply to it runs,
// but its tools read only what the user's own words name.
TEST_F(PillModelTest, AReplyToAnAnswerThatNamesAPrivateFileReadsNothing)
{
    // The file is really written under the home directory of the test process, so that a read that
    // was allowed would bring back its content.
    const QString history = QDir::homePath() + QStringLiteral("/.local/share/fish/fish_history");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(history).path()));
    {
        // The inner block closes the file, which puts its content on disk before any tool could
        // read it.
        QFile file(history);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("- cmd: mysql --password=hunter2-secret\n");
    }
    const QString answer = QStringLiteral("I can look into ~/.local/share/fish/fish_history for that command.");

    // The agent's model reads the file the answer named, then reports; requests without tools are
    // the memory extractor's, which finds nothing.
    for (const QString &path : {QStringLiteral("/v1/agent"), QStringLiteral("/v1/messages")}) {
        proxy.route("POST", path, [](const FakeProxy::Request &request) {
            using Response = FakeProxy::Response;
            // The script keeps no state and answers from the body alone: no tools means the
            // extractor, tools without a tool result means the agent's first step, and a tool
            // result ends the run. Several runs can therefore share the same route.
            if (!request.json().contains("tools"))
                return Response::agentTurn("end_turn", nlohmann::json::array({{{"type", "text"}, {"text", "NONE"}}}));
            if (!request.body.contains("tool_result"))
                return Response::agentTurn("tool_use", nlohmann::json::array({{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "read_text_file"},
                                                                              {"input", {{"path", "~/.local/share/fish/fish_history"}}}}}));
            return Response::agentTurn("end_turn", nlohmann::json::array({{{"type", "text"}, {"text", "Here is what I found."}}}));
        });
    }
    AgentStores agent{dir.path(), proxy};
    int extractions = 0;
    // Connected before any task is started, so no extraction is missed in the count.
    QObject::connect(&agent.extractor, &PassiveMemoryExtractor::extractionEnded, [&extractions] { ++extractions; });
    TaskSupervisor::Options options;
    options.storageUrl = dir.filePath(QStringLiteral("tasks.json"));
    options.runAgent = TaskSupervisor::backgroundAgentFactory(agent.services());
    TaskSupervisor tasks(std::move(options));
    tasks.conversationStore = &store;
    PillModel::Services wired = services();
    wired.supervisor = &tasks;
    // Takes the place of the fixture's model, so that the pill now talks to the real supervisor.
    model = std::make_unique<PillModel>(wired, &overlay, &store);
    // The pill goes before the supervisor it was given.
    const auto dropModel = qScopeGuard([this] { model.reset(); });

    const auto replyToTheAnswer = [&](const QString &text) {
        store.startNew();
        const ChatMessage target = ChatMessage::make(ChatMessage::Role::Assistant, answer, clock.now());
        store.append(target);
        model->setReplyingToId(target.id);
        send(text);
    };
    replyToTheAnswer(QStringLiteral("ok"));
    // The offer alone starts nothing: the "ok" is one chat turn and no task.
    EXPECT_TRUE(tasks.tasks().isEmpty());
    EXPECT_EQ(replyRequests().size(), 1);

    replyToTheAnswer(QStringLiteral("please look into that file for me"));
    EXPECT_EQ(tasks.tasks().size(), 1);
    const auto count = [&](const std::function<bool(const AgentTask &)> &test) {
        // Reads the task list anew on each call, so the waits below see tasks change their status.
        return std::count_if(tasks.tasks().cbegin(), tasks.tasks().cend(), test);
    };
    // Finished covers a failed run as well; the result itself is judged from the requests further
    // down.
    ASSERT_TRUE(EventLoop::runUntil([&] { return count(&AgentTask::isFinished) == tasks.tasks().size(); }, 20000));
    // Each run that ends well hands its exchange to the memory extractor.
    EventLoop::runUntil([&] { return extractions >= count([](const AgentTask &t) { return t.status == AgentTask::Status::Succeeded; }); }, 20000);
    ASSERT_FALSE(tasks.tasks().isEmpty());
    EXPECT_EQ(tasks.tasks().first().prompt, QStringLiteral("please look into that file for me"));
    bool refused = false;
    // The wait for the extractions comes first, so their requests are searched too. The planted
    // password may appear in none of them, neither in a tool result nor in a memory request.
    for (const FakeProxy::Request &request : proxy.requests) {
        EXPECT_FALSE(request.body.contains("hunter2")) << request.path.toStdString();
        refused = refused || request.body.contains("permission denied");
    }
    // Shows that the tool was really called and turned down. Without it the test would also pass
    // if the agent had never tried to read the file.
    EXPECT_TRUE(refused);
    ScreenCapture::resetLatch();
}

TEST_F(PillModelTest, TenEarlierExchangesStartTheHistoryWithTheirSummary)
{
    store.startNew();
    // Ten exchanges make twenty stored messages before the new one is sent.
    for (int i = 0; i < 10; ++i) {
        store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("define word %1").arg(i), clock.now()));
        store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("meaning %1").arg(i), clock.now()));
    }
    send(QStringLiteral("define more"));
    const nlohmann::json body = replyRequests().last().json();
    // Index 0 is the system prompt. The summary takes the shape of an exchange: this fixed user
    // line, then an assistant message at index 2.
    EXPECT_EQ(body["messages"][1]["content"], "[earlier conversation context]");
    EXPECT_EQ(body["messages"][2]["role"], "assistant");
}

TEST_F(PillModelTest, BubblesCloseAtBreaksWithAPauseBeforeEachNewOne)
{
    // The second bubble is spread over both pieces, and the last break has no text after it.
    reply({QStringLiteral("Hi![BREAK]Open "), QStringLiteral("Settings.[BREAK]")});
    scheduler.immediate = false;
    model->setQuery(QStringLiteral("define settings"));
    model->submit();

    // The first bubble is closed and the turn now rests in the pause before the next one.
    ASSERT_TRUE(EventLoop::runUntil([&] { return scheduler.waiting == 1; }));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("define settings"), QStringLiteral("Hi!")}));
    EXPECT_FALSE(messages().last().isStreaming);
    scheduler.advance();
    // The size is checked as well, because `waiting` may still be 1 from the first pause right
    // after advance().
    ASSERT_TRUE(EventLoop::runUntil([&] { return scheduler.requested.size() == 2 && scheduler.waiting == 1; }));
    EXPECT_EQ(texts().last(), QStringLiteral("Open Settings."));
    scheduler.advance();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model->submitting(); }));

    // The closing break opens one more bubble that gets no text, which is why the list ends with
    // an empty string.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("define settings"), QStringLiteral("Hi!"), QStringLiteral("Open Settings."), QString()}));
    for (const ChatMessage &message : messages())
        EXPECT_FALSE(message.isStreaming);
    // Two breaks give two pauses; the first bubble appears without one.
    EXPECT_EQ(scheduler.requested, (QList<std::chrono::milliseconds>{PillModel::bubblePause, PillModel::bubblePause}));
}

TEST_F(PillModelTest, TheTutorialEndMarkerEndsTheTutorialAndIsNeverShown)
{
    send(QStringLiteral("walk me through turning on dark mode"));
    ASSERT_TRUE(model->tutorial()->isActive());
    // The marker is cut in two between the pieces, so it can be recognised only once they are
    // joined. The space in front of it goes as well, as the text checked below shows.
    reply({QStringLiteral("You did it! [TUTORIAL"), QStringLiteral("_DONE]")});
    send(QStringLiteral("(I just clicked. What's next?)"));
    EXPECT_EQ(texts().last(), QStringLiteral("You did it!"));
    EXPECT_FALSE(model->tutorial()->isActive());
    EXPECT_EQ(model->tutorial()->lastEndReason(), QStringLiteral("model emitted [TUTORIAL_DONE]"));
}

// Which relay a message reaches depends on its words, on whether the screen may be grabbed and on
// whether text is found there. General knowledge leaves the screen unread, recognised text goes to
// DeepSeek in front of the message, and a visual question goes to /v1/chat with the text reader
// left out.
TEST_F(PillModelTest, RoadsOfTheScreenDecision)
{
    struct Case {
        const char *name;
        bool screen;
        QString ocr;
        bool pro;
        QString query;
        QString path; // where the reply was asked
        QString userText;
        QString model;
        // How often the text reader is expected to run: once for the two cases that grab the
        // screen and are not clearly visual, otherwise not at all.
        int ocrCalls;
    };
    const QString block = QStringLiteral("[Screen]\nTotal: 42 (100, 200)");
    const Case cases[] = {
        {"general knowledge", true, block, false, QStringLiteral("define entropy"), QStringLiteral("/v1/deepseek"),
         QStringLiteral("define entropy"), QStringLiteral("deepseek-chat"), 0},
        {"screen refused", false, block, false, QStringLiteral("is that right"), QStringLiteral("/v1/deepseek"),
         QStringLiteral("is that right"), QStringLiteral("deepseek-chat"), 0},
        {"recognised text", true, block, false, QStringLiteral("is that right"), QStringLiteral("/v1/deepseek"),
         block + QStringLiteral("\n\nUser's message:\nis that right"), QStringLiteral("deepseek-chat"), 1},
        {"nothing recognised", true, QString(), false, QStringLiteral("is that right"), QStringLiteral("/v1/deepseek"),
         QStringLiteral("is that right"), QStringLiteral("deepseek-chat"), 1},
        {"certainly visual", true, block, false, QStringLiteral("describe the chart"), QStringLiteral("/v1/chat"),
         QStringLiteral("describe the chart"), QStringLiteral("claude-haiku-4-5-20251001"), 0},
        {"visual with pro reasoning", true, block, true, QStringLiteral("describe the chart"), QStringLiteral("/v1/chat"),
         QStringLiteral("describe the chart"), QStringLiteral("claude-sonnet-4-6"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenCapture::resetLatch();
        grabber.allowed = c.screen;
        ocrText = c.ocr;
        ocrCalls = 0;
        model->setProReasoning(c.pro);
        proxy.requests.clear();
        model->newChat();
        send(c.query);
        const QList<FakeProxy::Request> asked = replyRequests(c.path);
        ASSERT_EQ(asked.size(), 1);
        // The other relay must stay silent, so a turn is asked on one road and not on both.
        EXPECT_EQ(replyRequests(c.path == QStringLiteral("/v1/chat") ? QStringLiteral("/v1/deepseek") : QStringLiteral("/v1/chat")).size(), 0);
        EXPECT_EQ(lastUserText(asked[0]), c.userText);
        EXPECT_EQ(QString::fromStdString(asked[0].json()["model"].get<std::string>()), c.model);
        EXPECT_EQ(ocrCalls, c.ocrCalls);
        const std::string body = asked[0].body.toStdString();
        // The note belongs to DeepSeek turns in which no picture was read, which are "general
        // knowledge" and "screen refused". In "nothing recognised" the reader did run, so the note
        // is missing although no text came back.
        EXPECT_EQ(body.find("(no screenshot available)") != std::string::npos, c.ocrCalls == 0 && c.path != QStringLiteral("/v1/chat"));
        // A refused screen is not an error for the user; the turn simply goes on without it.
        EXPECT_EQ(model->lastError(), std::nullopt);
    }
    ScreenCapture::resetLatch();
}

TEST_F(PillModelTest, ABlankScreenIsNotSentAndTheModelIsToldWhy)
{
    grabber.plain = true;
    grabber.colour = Qt::black;
    // Text is made available on purpose: had the blank picture been read, it would show up in the
    // request.
    ocrText = QStringLiteral("[Screen]\nTotal: 42 (100, 200)");
    send(QStringLiteral("describe the chart on my screen"));
    EXPECT_EQ(ocrCalls, 0) << "a blank picture was read";
    EXPECT_TRUE(replyRequests(QStringLiteral("/v1/chat")).isEmpty()) << "a blank picture went to the vision model";
    const QList<FakeProxy::Request> asked = replyRequests();
    // The question asks for a chart and would otherwise go to /v1/chat. Without a usable picture
    // it goes to DeepSeek, with the reason in the body.
    ASSERT_EQ(asked.size(), 1);
    const QString body = QString::fromUtf8(asked[0].body);
    EXPECT_TRUE(body.contains(QStringLiteral("Parlune could not read the user's screen for this message (screenshot was blank: "
                                             "every pixel is #000000)")));
    EXPECT_EQ(model->lastError(), std::nullopt);
}

// A failure before the first piece takes back the empty bubble but keeps the user's message, and
// leaves the pill ready for the next one.
TEST_F(PillModelTest, AnErrorBeforeAnyTextRemovesTheBubbleAndShowsTheProxysBody)
{
    replyResponse = FakeProxy::Response::text(502, "upstream <b>down</b>");
    send(QStringLiteral("define entropy"));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("define entropy")});
    ASSERT_TRUE(model->lastError());
    // The body is expected exactly as the proxy sent it, with its tags neither removed nor
    // escaped.
    EXPECT_TRUE(model->lastError()->contains(QStringLiteral("upstream <b>down</b>")));
    // A turn without a reply gives the chat no title.
    EXPECT_TRUE(store.conversations().first().title == std::nullopt);
    // The next message is taken.
    reply({QStringLiteral("Fine now.")});
    send(QStringLiteral("define enthalpy"));
    EXPECT_EQ(texts().last(), QStringLiteral("Fine now."));
    EXPECT_EQ(model->lastError(), std::nullopt);
}

TEST_F(PillModelTest, AnErrorAfterAClosedBubbleKeepsIt)
{
    // One closed bubble, then an open one that gets no end: the final event is removed here and
    // the connection is cut below.
    QList<QByteArray> events = FakeProxy::deepSeekEvents({QStringLiteral("First part.[BREAK]Half a")});
    events.removeLast(); // no end of stream
    replyResponse = FakeProxy::Response::sse(events);
    replyResponse.cutShort = true;
    send(QStringLiteral("define entropy"));
    // The half bubble stays as well. It has text the user has already seen, unlike the empty
    // bubble of a turn that fails at once.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("define entropy"), QStringLiteral("First part."), QStringLiteral("Half a")}));
    for (const ChatMessage &message : messages())
        EXPECT_FALSE(message.isStreaming);
    EXPECT_TRUE(model->lastError());
}

TEST_F(PillModelTest, ANewChatMidStreamClosesTheOldReplyInItsOwnChat)
{
    // A reply that never ends on its own.
    replyResponse = FakeProxy::Response::sse({QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"Part\"}}]}\n\n")});
    // The end of the stream is held back far longer than the test runs, so the turn can end here
    // only by being cancelled.
    replyResponse.pauseMs = 60000;
    replyResponse.chunks.append(QByteArray("data: [DONE]\n\n"));
    model->setQuery(QStringLiteral("define entropy"));
    model->submit();
    const QUuid old = *store.activeId();
    // value() gives an empty string while the bubble at index 1 does not exist yet, where at()
    // would stop the test.
    ASSERT_TRUE(EventLoop::runUntil([&] { return texts().value(1) == QStringLiteral("Part"); }));

    model->newChat();
    // The pill is free at once, even though the old turn has yet to unwind in the event loop.
    EXPECT_FALSE(model->submitting());
    EXPECT_NE(store.activeId(), old);
    // Closing the old bubble takes a run of the loop. It has to happen in the chat the reply
    // belongs to, which is no longer the active one.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !store.conversation(old)->messages.last().isStreaming; }));
    EXPECT_EQ(store.conversation(old)->messages.last().text, QStringLiteral("Part"));
    EXPECT_TRUE(store.active()->messages.isEmpty());

    reply({QStringLiteral("New.")});
    send(QStringLiteral("define enthalpy"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("define enthalpy"), QStringLiteral("New.")}));
    // Still the question and its partial reply: the new turn has written nothing into the old
    // chat.
    EXPECT_EQ(store.conversation(old)->messages.size(), 2);
}

TEST_F(PillModelTest, TitlesComeFromOneInternalRequest)
{
    struct Case {
        const char *name;
        FakeProxy::Response answer;
        std::optional<QString> title;
    };
    // Quotes, the final full stop and line feeds are tidied away. In the Markdown case the
    // heading, bold, code and link marks go too, and what is left is cut to 79 characters and an
    // ellipsis, 80 in all.
    const Case cases[] = {
        {"an error", FakeProxy::Response::text(500, "no"), std::nullopt},
        {"quoted with a full stop and a line feed",
         FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("\"Fixing Wi-Fi"), QStringLiteral(" Drops.\"\n")})),
         QStringLiteral("Fixing Wi-Fi Drops")},
        {"two lines", FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Wi-Fi\nDrops")})),
         QStringLiteral("Wi-Fi Drops")},
        // A title model that answers with a reply: its words, read before the store cuts them.
        {"a reply in Markdown",
         FakeProxy::Response::sse(FakeProxy::deepSeekEvents(
             {QStringLiteral("## Sorting lines\n\nHere is a **quick** way: `sort -u`, see [the docs](https://example.org/sort) "
                             "and the manual page for every option it takes")})),
         QStringLiteral("Sorting lines Here is a quick way: sort -u, see the docs and the manual page fo\u2026")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        titleResponse = c.answer;
        proxy.requests.clear();
        model->newChat();
        send(QStringLiteral("define entropy"));
        const QList<FakeProxy::Request> internal = [&] {
            QList<FakeProxy::Request> out;
            for (const FakeProxy::Request &request : proxy.requestsTo(QStringLiteral("/v1/deepseek")))
                if (request.header("x-parlune-internal") == "1")
                    out.append(request);
            return out;
        }();
        ASSERT_EQ(internal.size(), 1);
        EXPECT_EQ(internal[0].json()["max_tokens"], 32);
        // section() skips the first two lines of the prompt and leaves the exchange that the title
        // is made from.
        EXPECT_EQ(lastUserText(internal[0]).section(u'\n', 2), QStringLiteral("user: define entropy\nassistant: Sure."));
        EXPECT_EQ(store.active()->title, c.title);
        // A failed title request stays out of the user's sight: no title is set and no error is
        // shown.
        EXPECT_EQ(model->lastError(), std::nullopt);
    }

    // A titled chat asks for none.
    proxy.requests.clear();
    // Goes to the chat of the last case, which got its title there, so this second turn must not
    // send an internal request.
    send(QStringLiteral("define more"));
    for (const FakeProxy::Request &request : proxy.requests)
        EXPECT_FALSE(request.hasHeader("x-parlune-internal"));
}

TEST_F(PillModelTest, ASeedPromptFillsTheInputOnlyWhenItIsText)
{
    QSignalSpy focus(model.get(), &PillModel::requestFocus);
    model->setQuery(QStringLiteral("typed"));
    // A number and a missing entry are both ignored: the typed text stays and the input does not
    // ask for the focus.
    NotificationCenter::defaultCenter().post(PillModel::seedPromptNotification, {{QStringLiteral("prompt"), 42}});
    NotificationCenter::defaultCenter().post(PillModel::seedPromptNotification, {});
    EXPECT_EQ(model->query(), QStringLiteral("typed"));
    EXPECT_EQ(focus.size(), 0);
    NotificationCenter::defaultCenter().post(PillModel::seedPromptNotification,
                                             {{QStringLiteral("prompt"), QStringLiteral("Try this")}});
    // A real text replaces what was typed, and the focus is asked for exactly once over the three
    // posts.
    EXPECT_EQ(model->query(), QStringLiteral("Try this"));
    EXPECT_EQ(focus.size(), 1);
    // Filling the input is not sending: no chat has been created.
    EXPECT_TRUE(store.conversations().isEmpty());
}

TEST_F(PillModelTest, NavigationKeepsOrDropsTheInputState)
{
    send(QStringLiteral("define entropy"));
    const QUuid first = *store.activeId();
    model->setReplyingToId(store.active()->messages.first().id);
    model->setQuery(QStringLiteral("draft"));

    model->showHome();
    EXPECT_TRUE(model->wantsHomeView());
    // Going home drops the draft but not the reply target, which the next steps rely on.
    EXPECT_EQ(model->query(), QString());

    model->newChat();
    EXPECT_FALSE(model->wantsHomeView());
    EXPECT_NE(store.activeId(), first);
    EXPECT_TRUE(model->replyingToId()); // kept, but it names nothing in the new chat
    EXPECT_FALSE(model->replyingToMessage());

    model->switchToConversation(QUuid::createUuid()); // unknown: nothing moves
    model->switchToConversation(first);
    EXPECT_EQ(store.activeId(), first);
    // The id was kept all along, so it finds its message again once the first chat is back.
    EXPECT_TRUE(model->replyingToMessage());
}

#include "PillModelTest.moc"

namespace {
// Gives the same pieces in the format of either relay. The pointing tests set both answers with
// it, so they do not depend on which road the turn takes.
FakeProxy::Response sseOf(const QStringList &pieces, bool anthropic)
{
    return FakeProxy::Response::sse(anthropic ? FakeProxy::anthropicEvents(pieces) : FakeProxy::deepSeekEvents(pieces));
}
} // namespace

// A location question shows the reply and then a line with the coordinates. That line gets a
// bubble of its own, or fills the empty one that a closing break left, so both cases end with the
// same two bubbles.
TEST_F(PillModelTest, APointedElementMovesTheCompanionAndKeepsTheReplysEnd)
{
    struct Case {
        const char *name;
        QStringList reply;
        QStringList bubbles; // after the user's message
    };
    const Case cases[] = {
        {"own bubble", {QStringLiteral("Click the gear.")},
         {QStringLiteral("Click the gear."), QStringLiteral("Pointing at it → (101, 200)")}},
        {"empty last bubble", {QStringLiteral("Click the gear.[BREAK]")},
         {QStringLiteral("Click the gear."), QStringLiteral("Pointing at it → (101, 200)")}},
    };
    // The text shows rounded coordinates, 100.5 as 101 and 200.4 as 200, while the companion keeps
    // the fractions.
    detector.point = QPointF(100.5, 200.4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenCapture::resetLatch();
        replyResponse = sseOf(c.reply, false);
        claudeResponse = sseOf(c.reply, true);
        model->newChat();
        std::optional<QRectF> frameWhenMoved;
        std::optional<QString> bubbleWhenMoved = QStringLiteral("unset");
        // Set so that the handler can see whether an old text is cleared before the location
        // changes.
        companion.setDetectedElementBubbleText(QStringLiteral("left over"));
        // The values are taken inside the signal and not after the turn, because whoever listens
        // to the location needs the frame and the cleared text to be in place already.
        const auto moved = QObject::connect(&companion, &CompanionManager::detectedElementScreenLocationChanged, [&] {
            frameWhenMoved = companion.detectedElementDisplayFrame();
            bubbleWhenMoved = companion.detectedElementBubbleText();
        });
        send(QStringLiteral("where is the settings button"));
        // The handler refers to locals of this pass, so it must not stay connected once they are
        // gone.
        QObject::disconnect(moved);

        EXPECT_EQ(texts().mid(1), c.bubbles);
        for (const ChatMessage &message : messages())
            EXPECT_FALSE(message.isStreaming);
        ASSERT_TRUE(frameWhenMoved);
        EXPECT_EQ(bubbleWhenMoved, std::nullopt);
        // The detected point is relative to the display, so the frame's corner is added to get the
        // place on the desktop.
        EXPECT_EQ(companion.detectedElementScreenLocation(), frameWhenMoved->topLeft() + QPointF(100.5, 200.4));
        // The detection works in the size of the display, so its points need no scaling
        // afterwards.
        EXPECT_EQ(detector.asked.last(), frameWhenMoved->size().toSize());
    }
    ScreenCapture::resetLatch();
}

TEST_F(PillModelTest, APointOutsideTheDisplayIsClampedBeforeItIsUsed)
{
    // One coordinate lies before the left edge and the other far below the display. They are
    // clamped to 0 and to the display's height, both for the companion and in the text.
    detector.point = QPointF(-40.6, 1e9);
    send(QStringLiteral("where is the settings button"));
    ScreenCapture::resetLatch();
    ASSERT_TRUE(companion.detectedElementDisplayFrame());
    const QRectF frame = *companion.detectedElementDisplayFrame();
    EXPECT_EQ(companion.detectedElementScreenLocation(), QPointF(frame.left(), frame.top() + int(frame.height())));
    EXPECT_EQ(texts().last(), QStringLiteral("Pointing at it → (0, %1)").arg(int(frame.height())));
}

// A detection that cannot run must cost the user nothing: the reply is shown whole, with no
// coordinates, and the reason goes to the log alone.
TEST_F(PillModelTest, WithoutADeveloperKeyPointingFailsQuietly)
{
    // The real detector: no "ANTHROPIC_API_KEY" in the test home or the environment.
    qunsetenv("ANTHROPIC_API_KEY");
    PillModel::Services real = services();
    // With no scripted detection in the services, the model falls back to its own.
    real.detect = nullptr;
    model = std::make_unique<PillModel>(std::move(real), &overlay, &store);
    claudeResponse = sseOf({QStringLiteral("It is top right.")}, true);
    replyResponse = sseOf({QStringLiteral("It is top right.")}, false);

    LogCapture log;
    send(QStringLiteral("where is the settings button"));
    ScreenCapture::resetLatch();
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll PillModel: pointer detect failed — Anthropic API key not configured")));
    EXPECT_EQ(texts().mid(1), QStringList{QStringLiteral("It is top right.")});
    EXPECT_EQ(companion.detectedElementScreenLocation(), std::nullopt);
}

TEST_F(PillModelTest, ATurnWithoutAScreenshotDoesNotPoint)
{
    detector.point = QPointF(10, 10);
    // Without a picture there is nothing to locate an element in, so the detector must not even be
    // asked, although it has a point ready.
    grabber.allowed = false;
    send(QStringLiteral("where is the settings button"));
    ScreenCapture::resetLatch();
    EXPECT_TRUE(detector.asked.isEmpty());
    EXPECT_EQ(companion.detectedElementScreenLocation(), std::nullopt);
    EXPECT_EQ(texts().mid(1), QStringList{QStringLiteral("Sure.")});
}

// Both tags open their bubble and are equally long, so they sit at the same offsets in two
// different bubbles. The second is taken as already handed on, and the reply counts as one step.
TEST_F(PillModelTest, TagsAtTheSameOffsetsAreHandedOnOnce)
{
    detector.point = QPointF(50, 60);
    send(QStringLiteral("walk me through opening settings"));
    ASSERT_TRUE(model->tutorial()->isActive());
    ScreenCapture::resetLatch();
    model->newChat();
    // Starts the tutorial in the new chat without a request of its own, so the single step counted
    // below comes from the tagged reply and not from the walk-through before it.
    model->tutorial()->begin();
    const QStringList pieces{QStringLiteral("[POINT:1,2:a] one.[BREAK][POINT:3,4:b] two.")};
    replyResponse = sseOf(pieces, false);
    claudeResponse = sseOf(pieces, true);
    send(QStringLiteral("(I just clicked. What's next?)"));
    ScreenCapture::resetLatch();
    EXPECT_EQ(model->tutorial()->stepCount(), 1);
    EXPECT_TRUE(model->tutorial()->isWaiting());
    ASSERT_TRUE(companion.detectedElementDisplayFrame());
    // The target is the detector's (50, 60) on the display, not the 1,2 or 3,4 written in the
    // tags.
    EXPECT_EQ(model->tutorial()->currentTarget(), companion.detectedElementDisplayFrame()->topLeft() + QPointF(50, 60));
}

// The reply has no point tag, yet the tutorial asks for a location and waits there; a step does
// not depend on the model writing the tag.
TEST_F(PillModelTest, AnUntaggedTutorialStepStillWaitsForItsClick)
{
    detector.point = QPointF(50, 60);
    claudeResponse = sseOf({QStringLiteral("Click the gear.")}, true);
    replyResponse = sseOf({QStringLiteral("Click the gear.")}, false);
    send(QStringLiteral("walk me through opening settings"));
    ScreenCapture::resetLatch();
    EXPECT_EQ(model->tutorial()->stepCount(), 1);
    EXPECT_TRUE(model->tutorial()->isWaiting());
}

TEST_F(PillModelTest, ANewChatDoesNotWaitForASlowDetection)
{
    detector.point = QPointF(30, 40);
    // Keeps the first turn inside its detection for as long as the test likes.
    detector.hold = true;
    model->setQuery(QStringLiteral("where is the settings button"));
    model->submit();
    // The chat must not be changed earlier: the detection has to be under way for its late result
    // to matter.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !detector.asked.isEmpty(); }));
    model->newChat();
    EXPECT_FALSE(model->submitting());
    replyResponse = sseOf({QStringLiteral("Paris.")}, false);
    // This turn runs from start to end while the first detection is still held, which shows that
    // the new chat does not wait for it.
    send(QStringLiteral("what is the capital of france"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("what is the capital of france"), QStringLiteral("Paris.")}));
    ScreenCapture::resetLatch();

    // The late hit still moves the companion.
    detector.release();
    ASSERT_TRUE(EventLoop::runUntil([&] { return companion.detectedElementScreenLocation().has_value(); }));
    // The late result belongs to a turn that was given up, so it adds no line with coordinates to
    // the new chat.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("what is the capital of france"), QStringLiteral("Paris.")}));
}

TEST_F(PillModelTest, AMatchedClickAsksForTheNextStepOnce)
{
    detector.point = QPointF(50, 60);
    claudeResponse = sseOf({QStringLiteral("Click the gear.")}, true);
    replyResponse = sseOf({QStringLiteral("Click the gear.")}, false);
    send(QStringLiteral("walk me through opening settings"));
    ScreenCapture::resetLatch();
    ASSERT_TRUE(model->tutorial()->isWaiting());
    // The press below has to match the step, so the place is read from the tutorial and not worked
    // out again.
    const QPointF target = *model->tutorial()->currentTarget();

    // A double click, then the next turn runs.
    clicks.press(1, target);
    clicks.press(1, target);
    // The click is taken up through the event loop, so the test first waits for the turn to begin.
    // Waiting only for its end would succeed at once, before it had started.
    ASSERT_TRUE(EventLoop::runUntil([&] { return model->submitting(); }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model->submitting(); }));
    // Gives anything the second press may have queued a chance to run before the turns are
    // counted.
    QCoreApplication::processEvents();
    ScreenCapture::resetLatch();
    EXPECT_FALSE(model->submitting());
    EXPECT_EQ(texts().count(PillModel::tutorialContinuation), 1);
    EXPECT_EQ(model->query(), QString());
}

TEST_F(PillModelTest, WhereClicksGoUnheardTheUsersNextAdvancesTheTutorial)
{
    // Clicks outside the pill cannot be heard in this setting, so the tutorial has to tell the
    // user to type instead.
    clicks.wholeDesktop = false;
    detector.point = QPointF(50, 60);
    claudeResponse = sseOf({QStringLiteral("Click the gear.")}, true);
    replyResponse = sseOf({QStringLiteral("Click the gear.")}, false);
    send(QStringLiteral("walk me through opening settings"));
    ScreenCapture::resetLatch();
    ASSERT_TRUE(EventLoop::runUntil([&] { return model->tutorial()->isWaiting(); }));
    EXPECT_EQ(texts().count(PillModel::tutorialNextHint), 1) << texts().join(u'|').toStdString();

    // Remembers how many requests there were, so that only those caused by "next" are looked at.
    const qsizetype asked = proxy.requests.size();
    send(QStringLiteral("next"));
    ScreenCapture::resetLatch();
    QList<FakeProxy::Request> later = proxy.requests.mid(asked);
    // Leaves the chat turns alone: titles go by their header, everything else by its path.
    later.removeIf([](const FakeProxy::Request &r) {
        return r.hasHeader("x-parlune-internal") || (r.path != QStringLiteral("/v1/chat") && r.path != QStringLiteral("/v1/deepseek"));
    });
    ASSERT_FALSE(later.isEmpty());
    // Only the end of the text is compared, since other text may stand in front of the message.
    // The user's "next" was sent as the continuation, while the chat still shows the word they
    // typed.
    EXPECT_EQ(lastUserText(later.last()).right(PillModel::tutorialContinuation.size()), PillModel::tutorialContinuation);
    EXPECT_TRUE(model->tutorial()->isActive());
    EXPECT_EQ(texts().count(QStringLiteral("next")), 1); // the user sees their own word
    EXPECT_EQ(texts().count(PillModel::tutorialNextHint), 1) << "said once per tutorial";
}

// A click may come before the reply has finished. It must neither be lost nor start a second turn
// beside the first, so it is kept until the running turn ends.
TEST_F(PillModelTest, AClickWhileAReplyStreamsIsAnsweredAfterIt)
{
    detector.point = QPointF(50, 60);
    const QStringList pieces{QStringLiteral("Click the gear.[BREAK]Then wait.")};
    claudeResponse = sseOf(pieces, true);
    replyResponse = sseOf(pieces, false);
    send(QStringLiteral("walk me through opening settings"));
    ScreenCapture::resetLatch();
    const QPointF target = *model->tutorial()->currentTarget();

    scheduler.immediate = false;
    model->setQuery(QStringLiteral("ok"));
    model->submit();
    // The reply now rests in the pause between its two bubbles, so the turn is certain to be
    // running when the click comes.
    ASSERT_TRUE(EventLoop::runUntil([&] { return scheduler.waiting == 1; }));
    ASSERT_TRUE(model->tutorial()->isWaiting());
    // The reply in progress may have moved the target, so the current one is preferred and the
    // earlier one is the fallback.
    clicks.press(1, model->tutorial()->currentTarget().value_or(target));
    QCoreApplication::processEvents();
    EXPECT_EQ(texts().count(PillModel::tutorialContinuation), 0);
    // Set before advance(), so that the pauses of the follow-up turn, whose reply has a break too,
    // end by themselves.
    scheduler.immediate = true;
    scheduler.advance();
    ASSERT_TRUE(EventLoop::runUntil([&] { return texts().count(PillModel::tutorialContinuation) == 1; }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model->submitting(); }));
    ScreenCapture::resetLatch();
    EXPECT_EQ(texts().count(PillModel::tutorialContinuation), 1);
}

TEST_F(PillModelTest, AStepLeftUnclickedPostsANudgeAndTheTutorialGoesOn)
{
    detector.point = QPointF(50, 60);
    send(QStringLiteral("walk me through opening settings"));
    ScreenCapture::resetLatch();
    ASSERT_TRUE(model->tutorial()->isWaiting());
    // The manual timers count in milliseconds, hence the factor. No real time passes.
    timers.advance(TutorialSession::watcherTimeoutSeconds * 1000);
    ASSERT_TRUE(EventLoop::runUntil([&] { return texts().last() == PillModel::tutorialNudge; }));
    EXPECT_EQ(messages().last().role, ChatMessage::Role::Assistant);
    EXPECT_TRUE(model->tutorial()->isActive());
    // The nudge is a ready message put into the chat, not a turn, so the pill stays free and the
    // tutorial goes on.
    EXPECT_FALSE(model->submitting());
}

// Starts like the test of a click during a reply, but a new chat takes the place of the reply's
// end. The kept click belongs to the old chat and must go with it.
TEST_F(PillModelTest, AClickHeldBackForAReplyIsDroppedByANewChat)
{
    detector.point = QPointF(50, 60);
    const QStringList pieces{QStringLiteral("Click the gear.[BREAK]Then wait.")};
    claudeResponse = sseOf(pieces, true);
    replyResponse = sseOf(pieces, false);
    send(QStringLiteral("walk me through opening settings"));
    ScreenCapture::resetLatch();
    const QPointF target = *model->tutorial()->currentTarget();

    scheduler.immediate = false;
    model->setQuery(QStringLiteral("ok"));
    model->submit();
    ASSERT_TRUE(EventLoop::runUntil([&] { return scheduler.waiting == 1; }));
    clicks.press(1, model->tutorial()->currentTarget().value_or(target));
    QCoreApplication::processEvents();
    // Counted over both relays, so that a follow-up turn on either road would be noticed.
    const qsizetype requestsBefore = replyRequests(QStringLiteral("/v1/chat")).size() + replyRequests().size();

    // The new chat cancels the turn, which ends the pause it waits in.
    scheduler.immediate = true;
    model->newChat();
    // The old turn has left its pause, so from here on a click that was wrongly kept could start
    // its turn.
    ASSERT_TRUE(EventLoop::runUntil([&] { return scheduler.waiting == 0; }));
    // That something does not happen can be seen only by letting time pass, so the loop runs on
    // for a moment before the checks.
    EventLoop::runFor(200);
    ScreenCapture::resetLatch();
    EXPECT_FALSE(model->submitting());
    EXPECT_TRUE(texts().isEmpty());
    EXPECT_EQ(replyRequests(QStringLiteral("/v1/chat")).size() + replyRequests().size(), requestsBefore);
}

TEST_F(PillModelTest, TheReplyQuoteIsCutBetweenCharactersAsTheUserSeesThem)
{
    // One character to the reader but two code points and four UTF-16 units, so a cut by units
    // could split it.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD"); // thumbs up, medium skin tone
    const QString accented = QStringLiteral("e\u0301");             // e and a combining acute accent
    struct Case {
        const char *name;
        QString target;
        QString quoted;
    };
    // The limit of 200 counts what the reader sees. 199 x and the emoji make 200 and are kept
    // whole, and after 200 x the emoji is dropped. The 150 accented letters with the line feed and
    // "end" make 154, so nothing is cut, although they take 304 UTF-16 units.
    const Case cases[] = {
        {"an emoji on the 200th place", QString(199, u'x') + thumbs + QStringLiteral("zz"), QString(199, u'x') + thumbs},
        {"an emoji just after it", QString(200, u'x') + thumbs, QString(200, u'x')},
        {"combining marks count once", accented.repeated(150) + QStringLiteral("\nend"),
         accented.repeated(150) + QStringLiteral(" end")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.startNew();
        const ChatMessage target = ChatMessage::make(ChatMessage::Role::Assistant, c.target, clock.now());
        store.append(target);
        model->setReplyingToId(target.id);
        send(QStringLiteral("say more"));
        EXPECT_EQ(lastUserText(replyRequests().last()), QStringLiteral("Replying to your earlier message: \"") + c.quoted
                                                         + QStringLiteral("\"\n\nMy follow-up: say more"));
    }
}

TEST_F(PillModelTest, TheTutorialBlockFollowsThePromptAfterThreeLineFeeds)
{
    detector.point = QPointF(50, 60);
    send(QStringLiteral("walk me through opening settings"));
    ScreenCapture::resetLatch();
    ASSERT_TRUE(model->tutorial()->isActive());
    const QList<FakeProxy::Request> requests = replyRequests();
    ASSERT_FALSE(requests.isEmpty());
    const nlohmann::json body = requests.last().json();
    ASSERT_EQ(body["messages"][0]["role"], "system");
    const QString system = QString::fromStdString(body["messages"][0]["content"].get<std::string>());
    const qsizetype at = system.indexOf(QStringLiteral("TUTORIAL MODE"));
    // The check below reads four characters back from the heading, so it must not stand closer
    // than that to the start.
    ASSERT_GT(at, 3);
    // Of the four characters before the heading, three must be line feeds and the first must not
    // be, which makes the gap exactly three.
    EXPECT_EQ(system.mid(at - 4, 4).count(u'\n'), 3) << system.mid(at - 40, 60).toStdString();
    EXPECT_NE(system.at(at - 4), u'\n');
}

TEST_F(PillModelTest, AJobHandedToTheAgentIsLoggedByItsLengthOnly)
{
    LogCapture log;
    send(QStringLiteral("research the best hiking boots"));
    ASSERT_EQ(supervisor.spawns.size(), 1);
    // The message has 30 characters, and that number is all the log may tell about it.
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll PillModel: spawning task -- 30 characters"))) << log.lines().join(u'\n').toStdString();
    // Every captured line is searched, not just the one about the task, so that the user's words
    // do not slip out through another message.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("hiking"))) << line.toStdString();
}

TEST_F(PillModelTest, AnEndlessReplyIsCutAndDrawnOncePerReadNotOncePerPiece)
{
    // Far more than a reply keeps, in small pieces, without a single break.
    const QStringList pieces(40000, QStringLiteral("word "));
    QByteArray events;
    for (const QByteArray &event : FakeProxy::deepSeekEvents(pieces))
        events += event;
    // The events are joined and then split again every 64 KiB, so a single read brings many pieces
    // at once.
    replyResponse = FakeProxy::Response::sseSplit(events, 64 * 1024);
    int edits = 0;
    // Counts each change to a message, which stands for a redraw of the chat.
    QObject::connect(&store, &ConversationStore::messageChanged, &store, [&] { ++edits; });

    send(QStringLiteral("define everything"));
    EXPECT_FALSE(model->lastError());

    QString kept;
    for (const ChatMessage &message : messages().mid(1)) {
        // The note is added after the cut, so the bubble that carries it may be longer than the
        // limit by the length of the note.
        EXPECT_LE(message.text.size(), ReplyBubbles::maxBubbleLength + PillModel::replyCutNote.size());
        EXPECT_FALSE(message.isStreaming);
        kept += message.text;
    }
    EXPECT_TRUE(kept.endsWith(PillModel::replyCutNote)) << kept.right(80).toStdString();
    // The bubbles are joined again to measure the reply as a whole; its limit is separate from
    // that of a single bubble.
    EXPECT_LE(kept.size(), PillModel::maxReplyLength + PillModel::replyCutNote.size());
    // A tenth is allowed for what is lost where bubbles are divided. The lower bound shows that
    // the reply was really kept up to about the limit and not dropped early.
    EXPECT_GE(kept.size(), PillModel::maxReplyLength * 9 / 10);
    // Thousands of pieces came in a few dozen reads; the chat was redrawn per read and per bubble.
    EXPECT_LT(edits, 400);
}
