/*
 * Drives a PillModel through toggleInterview and askInterviewAnswer and checks the chat, the log
 * and the requests that result. The fixture answers both relay paths from a FakeProxy and hands
 * the model raw pointers to its own fakes, so the session, the profiles and the screen are
 * whatever a test has set. A test that asks for an answer first toggles the interview on, fills
 * session.transcript, asks, and waits for the turn before it reads the recorded requests. Title
 * and AI command requests share that proxy and are told apart by a header and by max_tokens.
 */
#include "agent/MessageLogStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "agent/TaskSupervisor.h"
#include "app/cloud/ClaudeClient.h"
#include "interview/InterviewProfileStore.h"
#include "interview/ResumeStore.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "screen/AICommandSession.h"
#include "screen/ScreenCapture.h"
#include "support/AnthropicRequest.h"
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/FakeScreenGrabber.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/ProxyEnvironment.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedInterviewSession.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using Outcome = ScriptedInterviewSession::StartOutcome;

namespace {
// No agent task ever waits for an answer here.
class IdleSupervisor final : public TaskSupervisor
{
};

// The AI command's microphone: never used by a tap.
class SilentRecorder final : public AICommandSession::Recorder
{
public:
    QCoro::Task<void> start() override { co_return; }
    std::optional<QByteArray> stop() override { return std::nullopt; }
    bool isRecording() const override { return false; }
    std::optional<double> averagePower() override { return std::nullopt; }
};

class PillInterviewTest : public ::testing::Test
{
protected:
    // The routes are in place before the model is built, and the model comes last because
    // services() takes the addresses of the other members.
    PillInterviewTest()
    {
        proxy.installContract();
        // One path serves two kinds of request: with the internal header it is the title request,
        // without it a chat turn.
        proxy.route("POST", QStringLiteral("/v1/deepseek"), [](const FakeProxy::Request &request) {
            const QString text = request.hasHeader("x-parlune-internal") ? QStringLiteral("Interview Prep") : QStringLiteral("Sure.");
            return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({text}));
        });
        proxy.route("POST", QStringLiteral("/v1/chat"), [](const FakeProxy::Request &request) {
            // The AI command asks for short answers; an empty one is delivered nowhere.
            if (isCommand(request))
                return FakeProxy::Response::sse(FakeProxy::anthropicEvents({}));
            return FakeProxy::Response::sse(FakeProxy::anthropicEvents({QStringLiteral("I led the migration.")}));
        });
        extractor.enabled = false;
        model = std::make_unique<PillModel>(services(), nullptr, &store);
    }

    // Builds a fresh set of services on each call. The profile and resume pointers are read at
    // that moment, so a test that replaces either store must call this again and build a new model
    // from the result.
    PillModel::Services services()
    {
        PillModel::Services services;
        services.screenCapture = &capture;
        // Recognises nothing, so a turn that reads the screen finds no text in it.
        services.readText = [](QByteArray, QSizeF) -> QCoro::Task<QString> { co_return QString(); };
        services.interview = &session;
        services.supervisor = &supervisor;
        services.messageLog = &messageLog;
        services.memoryExtractor = &extractor;
        services.paths = PillPrompts::Paths{dir.filePath(QStringLiteral("memory.md")), dir.filePath(QStringLiteral("SOUL.md")),
                                            dir.filePath(QStringLiteral("RuntimeMap.md"))};
        services.appState = [] { return PillPrompts::AppState{}; };
        services.detect = [](QByteArray, QString, int, int) -> QCoro::Task<PointerTask::Hit> {
            // The co_return after the throw is not reached, but it makes the lambda a coroutine:
            // the exception is then kept in the Task and raised where it is awaited, not thrown
            // out of the call.
            throw ComputerUseDetector::DetectionError(ComputerUseDetector::DetectionError::Kind::NoToolUse);
            co_return PointerTask::Hit{};
        };
        services.scheduler = &timers;
        services.profiles = profiles.get();
        services.resumes = resumes.get();
        services.frontmostAppName = [] { return std::optional<QString>(); };
        return services;
    }

    // Waits for the coroutine to finish, so the session has settled by the time a test looks at
    // isRunning.
    void toggle() { EventLoop::await(model->toggleInterview()); }

    // The ASSERT returns from this helper alone: after a timeout the failure is recorded and the
    // calling test still goes on.
    void waitForTheTurn() { ASSERT_TRUE(EventLoop::runUntil([&] { return !model->submitting(); }, 10000)); }

    // Gives an empty list both for a chat without messages and for no active chat, so an empty
    // result does not tell the two apart.
    QStringList texts() const
    {
        QStringList out;
        if (const std::optional<Conversation> active = store.active()) {
            for (const ChatMessage &message : active->messages)
                out.append(message.text);
        }
        return out;
    }

    // The pill's model requests (the titles and the AI command's left out).
    QList<FakeProxy::Request> turnRequests() const
    {
        QList<FakeProxy::Request> out;
        for (const FakeProxy::Request &request : proxy.requests) {
            const bool relay = request.path == QStringLiteral("/v1/chat") || request.path == QStringLiteral("/v1/deepseek");
            if (relay && !request.hasHeader("x-parlune-internal") && !isCommand(request))
                out.append(request);
        }
        return out;
    }

    static bool isCommand(const FakeProxy::Request &request)
    {
        const nlohmann::json body = request.json();
        // The object check comes first because value() throws on any other JSON type. A body
        // without max_tokens counts as 0 and is taken for an ordinary turn.
        return body.is_object() && body.value("max_tokens", 0) == AICommandSession::maxTokens;
    }

    // The two relays carry the system prompt differently: a top-level "system" entry, or the first
    // of the messages.
    static QString systemText(const FakeProxy::Request &request)
    {
        const nlohmann::json body = request.json();
        if (body.contains("system"))
            return AnthropicRequest::system(request);
        return QString::fromStdString(body["messages"][0]["content"].get<std::string>()); // DeepSeek's first turn
    }

    // Declaration order matters from here on. Members are built downwards and destroyed upwards,
    // so the proxy precedes its environment, the clock and directory precede the stores, and the
    // model, declared last, goes before everything it points to.
    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    QTemporaryDir dir;
    ManualClock clock;
    ConversationStore store{dir.filePath(QStringLiteral("conversations.json")), &clock};
    FakeScreenGrabber grabber;
    ScreenCapture capture{&grabber, clock};
    ScriptedInterviewSession session;
    IdleSupervisor supervisor;
    MessageLogStore messageLog{dir.filePath(QStringLiteral("logs")), &clock};
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{}};
    ManualScheduler timers;
    std::unique_ptr<InterviewProfileStore> profiles = std::make_unique<InterviewProfileStore>();
    std::unique_ptr<ResumeStore> resumes = std::make_unique<ResumeStore>();
    std::unique_ptr<PillModel> model;
};

// Each call makes a new id, so a test must keep the returned profile to be able to name it as the
// active one.
InterviewProfile profileNamed(const QString &name, const QString &resume)
{
    InterviewProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = name;
    profile.resumeText = resume;
    return profile;
}
} // namespace

TEST_F(PillInterviewTest, WhatTheToggleSaysAboutTheStart)
{
    const QString problem = QStringLiteral("Microphone access is off. Allow it in Settings.");
    const struct {
        const char *name;
        Outcome outcome;
        bool running;
        QStringList chat;
        QString line;
    } cases[] = {
        {"refused", Outcome::Refused, false, {QStringLiteral("Interview mode: ") + problem},
         QStringLiteral("Brenvoll PillModel: interview blocked → ") + problem},
        {"with a warning", Outcome::RunsWithWarning, true, {},
         QStringLiteral("Brenvoll PillModel: interview started with warning: ") + problem},
        {"clean", Outcome::Runs, true, {}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all the cases, so the chat is emptied here; otherwise the
        // refusal of the first case would still show in the later ones.
        store.setConversations({});
        store.setActiveId(std::nullopt);
        // The case with a warning leaves the session running, and a toggle would then stop it
        // instead of starting it.
        if (session.isRunning())
            session.stop();
        session.outcome = c.outcome;
        // The problem text is set for the clean start too, where neither the chat nor the log may
        // show it.
        session.startProblem = problem;
        LogCapture log;
        toggle();
        EXPECT_EQ(session.isRunning(), c.running);
        EXPECT_EQ(texts(), c.chat);
        const QStringList lines = log.startingWith(QStringLiteral("Brenvoll PillModel: interview"));
        // An empty line in the table means that no interview line at all may be logged.
        EXPECT_EQ(lines, c.line.isEmpty() ? QStringList{} : QStringList{c.line});
    }
}

// The refusal joins the chat that is already open instead of starting another: "hello" stays at
// index 0 and the refusal becomes index 1.
TEST_F(PillInterviewTest, ARefusalLandsInTheActiveChatAsAFinishedAssistantMessage)
{
    store.startNew();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("hello"), clock.now()));
    session.outcome = Outcome::Refused;
    session.startProblem = QStringLiteral("No microphone.");
    toggle();
    const QList<ChatMessage> messages = store.active()->messages;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1].role, ChatMessage::Role::Assistant);
    EXPECT_EQ(messages[1].text, QStringLiteral("Interview mode: No microphone."));
    EXPECT_FALSE(messages[1].isStreaming);
}

TEST_F(PillInterviewTest, TheToggleStopsARunningInterview)
{
    toggle();
    ASSERT_TRUE(session.isRunning());
    toggle();
    EXPECT_FALSE(session.isRunning());
    // One start after two toggles shows that the second one took the stop branch and did not start
    // again.
    EXPECT_EQ(session.starts, 1);
    EXPECT_TRUE(texts().isEmpty());
}

TEST_F(PillInterviewTest, TheBackgroundComesFromTheProfileOrTheBriefing)
{
    const InterviewProfile acme = profileNamed(QStringLiteral("Acme"), QStringLiteral("Ten years of Go."));
    const InterviewProfile empty = profileNamed(QStringLiteral("Blank"), QString());
    const QList<ResumeStore::Doc> docs{{QUuid::createUuid(), QStringLiteral("CV"), QStringLiteral("Rust and C++."), true}};
    // A separate store built from the same documents gives the expected briefing, whose size also
    // goes into the expected log line.
    const QString briefing = ResumeStore(docs).enabledBriefing();
    const struct {
        const char *name;
        std::optional<InterviewProfile> active;
        QList<ResumeStore::Doc> docs;
        QString background;
        QString line;
    } cases[] = {
        {"an active profile", acme, docs, acme.promptBlock(),
         QStringLiteral("Brenvoll PillModel: askInterviewAnswer — using profile 'Acme' (%1 chars)").arg(acme.promptBlock().size())},
        {"a profile with nothing in it", empty, docs, briefing,
         QStringLiteral("Brenvoll PillModel: askInterviewAnswer — no active profile, falling back to ResumeStore (%1 chars)")
             .arg(briefing.size())},
        {"neither", std::nullopt, {}, QString(),
         QStringLiteral("Brenvoll PillModel: askInterviewAnswer — no active profile, falling back to ResumeStore (0 chars)")},
    };
    // The session belongs to the fixture, so it keeps running while the loop below replaces the
    // model, and each new model finds the interview on.
    toggle();
    session.transcript = QStringLiteral("Interviewer: Tell me about a hard bug.");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The old model holds raw pointers to both stores, so it has to go before they are
        // replaced.
        model.reset();
        profiles = std::make_unique<InterviewProfileStore>(QList<InterviewProfile>{acme, empty},
                                                           c.active ? std::optional<QUuid>(c.active->id) : std::nullopt);
        resumes = std::make_unique<ResumeStore>(c.docs);
        model = std::make_unique<PillModel>(services(), nullptr, &store);
        // The chat is kept from case to case and its history grows, but the requests start afresh,
        // so exactly one turn is expected below.
        proxy.requests.clear();
        LogCapture log;
        model->askInterviewAnswer();
        waitForTheTurn();
        EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll PillModel: askInterviewAnswer")), QStringList{c.line});
        ASSERT_EQ(turnRequests().size(), 1);
        // The background has to reach the model twice, in the user's prompt and in the system
        // prompt. The "Blank" profile is active but empty, so both must carry the briefing made
        // from the CV.
        EXPECT_EQ(AnthropicRequest::userText(turnRequests()[0]), PillPrompts::buildInterviewPrompt(session.transcript, c.background));
        EXPECT_EQ(systemText(turnRequests()[0]), PillPrompts::interviewSystemPrompt(c.background));
    }
}

TEST_F(PillInterviewTest, AnAnswerDropsTheReplyTargetAndKeepsEightTurnsOfHistory)
{
    store.startNew();
    for (int i = 0; i < 6; ++i) {
        store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("question %1").arg(i), clock.now()));
        store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("answer %1").arg(i), clock.now()));
    }
    // Index 3 is "answer 1": each pass of the loop adds a question at 2i and its answer at 2i + 1.
    model->setReplyingToId(store.active()->messages[3].id);
    toggle();
    session.transcript = QStringLiteral("Interviewer: Why this team?");
    model->askInterviewAnswer();
    // Checked before the turn ends: the reply target goes when the answer is asked for, not when
    // it arrives.
    EXPECT_FALSE(model->replyingToId());
    waitForTheTurn();

    ASSERT_EQ(turnRequests().size(), 1);
    const FakeProxy::Request request = turnRequests()[0];
    const QString prompt = PillPrompts::buildInterviewPrompt(session.transcript, QString());
    EXPECT_EQ(AnthropicRequest::userText(request), prompt); // no "Replying to your earlier message" before it
    // The last eight turns, then the prompt.
    QStringList turns;
    const nlohmann::json body = request.json();
    for (const nlohmann::json &message : body["messages"]) {
        // The system prompt is left out. Twelve messages are stored at indexes 0 to 11, and the
        // last eight start at index 4, which is "question 2".
        if (message["role"] != "system" && message["content"].is_string())
            turns.append(QString::fromStdString(message["content"].get<std::string>()));
    }
    EXPECT_EQ(turns, (QStringList{"question 2", "answer 2", "question 3", "answer 3", "question 4", "answer 4",
                                  "question 5", "answer 5", prompt}));
    // The chat shows the button's question as the user's message, not the prompt sent for it.
    EXPECT_EQ(texts().at(12), PillModel::interviewAnswerQuestion);
}

// Asked while a reply streams, the answer is not sent, and the prompt never lands in the field
// where the next Return would send it as the user's message.
TEST_F(PillInterviewTest, ABusyPillLeavesTheUsersDraftInTheField)
{
    toggle();
    session.transcript = QStringLiteral("Interviewer: Any questions for us?");
    model->setQuery(QStringLiteral("define latency"));
    model->submit();
    // The event loop has not run since submit, so the first turn is certain to be still in
    // progress when the answer is asked for.
    ASSERT_TRUE(model->submitting());
    model->setQuery(QStringLiteral("and throughput?"));
    model->askInterviewAnswer();
    EXPECT_EQ(model->query(), QStringLiteral("and throughput?"));
    // The empty string is the streaming bubble of the first turn; the interview question has added
    // nothing after it.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("define latency"), QString()}));
    waitForTheTurn();
    // Still two once the turn is over: the refused question was not queued to be sent later.
    EXPECT_EQ(texts().size(), 2);
    EXPECT_EQ(model->query(), QStringLiteral("and throughput?"));
}

TEST_F(PillInterviewTest, OnlyTheInterviewTurnsModelRequestCarriesTheFeature)
{
    AICommandSession::Services commandServices;
    ClaudeClient commandClient;
    SilentRecorder recorder;
    commandServices.claude = &commandClient;
    commandServices.recorder = &recorder;
    commandServices.snapshot = [] {
        ScreenContextCapture::Snapshot ax;
        ax.appName = QStringLiteral("Editor");
        ax.windowText = QStringLiteral("Dear team,");
        // The snapshot is passed as a parameter, which the coroutine frame keeps a copy of. A
        // capture would live in the temporary lambda, which is gone once the outer function
        // returns.
        return [](ScreenContextCapture::Snapshot snapshot) -> QCoro::Task<ScreenContextCapture::Snapshot> {
            co_return snapshot;
        }(ax);
    };
    // The client and the recorder are locals declared before the command, so they outlive the
    // pointers it was given.
    AICommandSession command(commandServices);

    toggle();
    // A plea to explain with no text on the screen takes the road that sees it: the proxied Anthropic one.
    session.transcript = QStringLiteral("Interviewer: Can you explain this diagram?");
    model->askInterviewAnswer();
    // An AI command in the same moment, while the interview turn runs.
    EventLoop::await(command.triggerSilent());
    waitForTheTurn();
    // The title may be asked for after the turn has ended. The interview turn itself goes to
    // /v1/chat here, so a request on the DeepSeek path can be taken as the title's.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !proxy.requestsTo(QStringLiteral("/v1/deepseek")).isEmpty(); }));

    QList<FakeProxy::Request> tagged;
    bool sawCommand = false, sawTitle = false;
    // Looks at every recorded request and not at turnRequests(), which would hide the very ones
    // that must not carry the header.
    for (const FakeProxy::Request &request : proxy.requests) {
        if (request.hasHeader("x-brenvoll-feature"))
            tagged.append(request);
        sawCommand = sawCommand || isCommand(request);
        sawTitle = sawTitle || request.hasHeader("x-parlune-internal");
    }
    EXPECT_TRUE(sawCommand);
    EXPECT_TRUE(sawTitle);
    ASSERT_EQ(tagged.size(), 1);
    EXPECT_EQ(tagged[0].header("x-brenvoll-feature"), "interview");
    EXPECT_EQ(tagged[0].path, QStringLiteral("/v1/chat"));
    EXPECT_EQ(AnthropicRequest::userText(tagged[0]), PillPrompts::buildInterviewPrompt(session.transcript, QString()));
}
