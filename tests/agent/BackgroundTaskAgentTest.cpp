#include "agent/BackgroundTaskAgent.h"
#include "agent/MemoryStore.h"
#include "agent/MessageLogStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "app/account/AuthSession.h"
#include "app/cloud/Endpoints.h"
#include "support/EventLoop.h"
#include "support/FakeProgramDir.h"
#include "support/FakePlatform.h"
#include "support/FakeProxy.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ProxyEnvironment.h"
#include "skills/SkillLoader.h"
#include "tools/LocalTools.h"

#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <memory>

using json = nlohmann::json;
using Outcome = BackgroundTaskAgent::Outcome;

namespace {
const QString kHaiku = QStringLiteral("claude-haiku-4-5-20251001");

json text(const char *value)
{
    return {{"type", "text"}, {"text", value}};
}

json toolUse(const char *id, const char *name, json input)
{
    return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", std::move(input)}};
}

json searchResults(std::initializer_list<const char *> urls)
{
    json content = json::array();
    for (const char *url : urls)
        content.push_back({{"type", "web_search_result"}, {"url", url}, {"title", "t"}});
    return {{"type", "web_search_tool_result"}, {"tool_use_id", "srv_1"}, {"content", std::move(content)}};
}

FakeProxy::Response turn(const char *stopReason, json blocks)
{
    return FakeProxy::Response::json(200, {{"id", "msg"}, {"role", "assistant"}, {"stop_reason", stopReason}, {"content", std::move(blocks)}});
}

QList<json> logLines(const QString &path)
{
    QFile file(path);
    QList<json> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(json::parse(line.toStdString()));
    }
    return lines;
}

// One agent over its own memory, log, extractor and fake server. The server plays the Messages
// API: agent turns (bodies with tools) take the next scripted response; the extractor's
// requests get "NONE".
class Harness
{
public:
    enum class Route { proxy, direct };

    explicit Harness(QList<FakeProxy::Response> script, Route route = Route::proxy)
        : m_route(route)
    {
        if (route == Route::direct)
            qputenv("ANTHROPIC_API_KEY", "sk-ant-dev");
        for (const QString &path : {QStringLiteral("/v1/agent"), QStringLiteral("/v1/messages")}) {
            proxy.route("POST", path, [this, script](const FakeProxy::Request &request) {
                if (!request.json().contains("tools"))
                    return FakeProxy::Response::json(200, {{"content", json::array({text("NONE")})}, {"stop_reason", "end_turn"}});
                const qsizetype index = agentTurns++;
                return index < script.size() ? script.at(index) : FakeProxy::Response::text(500, "script ran out");
            });
        }
        QObject::connect(&extractor, &PassiveMemoryExtractor::extractionEnded, [this] { ++extractionsEnded; });
    }

    ~Harness()
    {
        // A successful run starts an extraction that outlives it: let it end against this server.
        if (agent.lastParsedOutput())
            EventLoop::runUntil([this] { return extractionsEnded > 0; });
    }

    QString path() const { return m_route == Route::direct ? QStringLiteral("/v1/messages") : QStringLiteral("/v1/agent"); }

    QList<FakeProxy::Request> agentRequests() const
    {
        QList<FakeProxy::Request> found;
        for (const FakeProxy::Request &request : proxy.requestsTo(path())) {
            if (request.json().contains("tools"))
                found.append(request);
        }
        return found;
    }
    QList<FakeProxy::Request> extractionRequests() const
    {
        QList<FakeProxy::Request> found;
        for (const FakeProxy::Request &request : proxy.requestsTo(path())) {
            if (!request.json().contains("tools"))
                found.append(request);
        }
        return found;
    }

    Outcome run(const QString &prompt, BackgroundTaskAgent::AskUser askUser = {}, RequestScope scope = {},
                std::optional<QString> priorContext = std::nullopt)
    {
        return EventLoop::await(agent.run(prompt, priorContext, QStringLiteral("6F1C2D3E-0000-4000-8000-00000000000A"), kHaiku,
                                          std::move(askUser), std::move(scope)));
    }

    QList<json> messageLog()
    {
        log.flush();
        return logLines(log.currentLogFile());
    }

    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    int agentTurns = 0;
    int extractionsEnded = 0;
    MemorySecretStore keyring;
    QTemporaryDir dir;
    ManualClock clock;
    AuthSession auth{AuthSession::Services{nullptr, &keyring, nullptr, dir.filePath(QStringLiteral("tokens.json"))}};
    MemoryStore store{MemoryStore::Services{dir.filePath(QStringLiteral("Parlune")), &clock, nullptr, QStringList{}}};
    MessageLogStore log{dir.filePath(QStringLiteral("Parlune/logs")), &clock};
    AgentRequest::Options options{proxy.url(QStringLiteral("/v1/messages")), {}, &auth, nullptr};
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{&store, options}};
    LocalTools tools{LocalTools::Services{&store}};
    BackgroundTaskAgent agent{BackgroundTaskAgent::Services{&store, &log, &extractor, nullptr, &tools, options}};

private:
    Route m_route;
};

json rememberTurnContent()
{
    return json::array({text("Saving that."), toolUse("toolu_1", "remember", {{"fact", "  Sam is my partner\n"}}),
                        toolUse("toolu_2", "launch_rockets", {{"count", 3}})});
}

QList<FakeProxy::Response> rememberThenAnswer()
{
    return {
        turn("tool_use", rememberTurnContent()),
        turn("end_turn", json::array({text("I saved that Sam is your partner.\n\n<NEXT_ACTIONS>\n- Review memory\n"
                                           "- Open memory.md\n</NEXT_ACTIONS>\nTASK_TITLE: Partner Fact Saved\n")})),
    };
}
} // namespace

TEST(BackgroundTaskAgentTest, ToolTurnThenAnswerOnBothRoutes)
{
    for (const Harness::Route route : {Harness::Route::proxy, Harness::Route::direct}) {
        SCOPED_TRACE(route == Harness::Route::proxy ? "proxy" : "direct");
        Harness harness(rememberThenAnswer(), route);
        const QString runId = QStringLiteral("0D9A4C1E-7B7B-4E5A-9C55-2F0D3C4B5A69");
        const Outcome outcome = harness.run(QStringLiteral("Sam is my partner, remember that"), {}, RequestScope{runId, false, std::nullopt});

        ASSERT_EQ(outcome.kind, Outcome::Kind::succeeded) << outcome.message.toStdString();
        EXPECT_EQ(outcome.text, QStringLiteral("I saved that Sam is your partner."));
        EXPECT_TRUE(outcome.citedUrls.isEmpty());
        ASSERT_TRUE(harness.agent.lastParsedOutput());
        EXPECT_EQ(harness.agent.lastParsedOutput()->taskTitle, QStringLiteral("Partner Fact Saved"));
        EXPECT_EQ(harness.agent.lastParsedOutput()->suggestedActions,
                  (QStringList{QStringLiteral("Review memory"), QStringLiteral("Open memory.md")}));
        EXPECT_EQ(harness.agent.lastAudit().toolCallCounts,
                  (QHash<QString, int>{{QStringLiteral("remember"), 1}, {QStringLiteral("launch_rockets"), 1}}));
        using Call = BackgroundTaskAgent::RunAudit::ToolCall;
        EXPECT_EQ(harness.agent.lastAudit().toolCalls,
                  (QList<Call>{{QStringLiteral("remember"), QStringLiteral("remembered: Sam is my partner")},
                               {QStringLiteral("launch_rockets"), QStringLiteral("unknown tool: launch_rockets")}}));
        EXPECT_FALSE(harness.agent.lastAudit().hitMaxTurns);
        EXPECT_TRUE(harness.store.currentMemory().contains(QStringLiteral("\n- Sam is my partner\n")));

        const QList<FakeProxy::Request> sent = harness.agentRequests();
        ASSERT_EQ(sent.size(), 2);
        const json first = sent[0].json();
        EXPECT_EQ(first["model"], "claude-haiku-4-5-20251001");
        EXPECT_EQ(first["max_tokens"], 4096);
        EXPECT_EQ(first["messages"], json::array({{{"role", "user"}, {"content", "Sam is my partner, remember that"}}}));
        // The local tools this computer can run, and web search; no question tool.
        const QSet<QString> missing = LocalTools::unavailableTools();
        EXPECT_EQ(first["tools"], BackgroundTaskAgent::toolList(false, missing));
        EXPECT_EQ(first["tools"].size(), 21u - missing.size());
        for (const QString &name : missing)
            EXPECT_EQ(first["system"].get<std::string>().find(name.toStdString()), std::string::npos) << name.toStdString();
        const json second = sent[1].json()["messages"];
        ASSERT_EQ(second.size(), 3u);
        EXPECT_EQ(second[1], (json{{"role", "assistant"}, {"content", rememberTurnContent()}}));
        EXPECT_EQ(second[2], (json{{"role", "user"},
                                   {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", "toolu_1"}, {"content", "remembered: Sam is my partner"}},
                                                            {{"type", "tool_result"}, {"tool_use_id", "toolu_2"}, {"content", "unknown tool: launch_rockets"}}})}}));

        for (const FakeProxy::Request &request : sent) {
            if (route == Harness::Route::proxy) {
                EXPECT_EQ(request.header("x-parlune-task-id"), runId.toUtf8());
                EXPECT_EQ(request.header("x-brenvoll-device-id"), Endpoints::deviceId().toUtf8());
                EXPECT_FALSE(request.hasHeader("x-api-key"));
            } else {
                EXPECT_EQ(request.header("x-api-key"), "sk-ant-dev");
                EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
                EXPECT_FALSE(request.hasHeader("x-parlune-task-id"));
            }
        }

        const QList<json> lines = harness.messageLog();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0]["event"], "spawn");
        EXPECT_EQ(lines[0]["fields"], (json{{"model", "claude-haiku-4-5-20251001"},
                                            {"prompt", "Sam is my partner, remember that"},
                                            {"task_id", "6F1C2D3E-0000-4000-8000-00000000000A"}}));
        EXPECT_EQ(lines[1]["event"], "complete");
        EXPECT_EQ(lines[1]["fields"]["turns"], 2);
        EXPECT_EQ(lines[1]["fields"]["cited_urls"], json::array());
        EXPECT_EQ(lines[1]["fields"]["text"], "I saved that Sam is your partner.\n\n<NEXT_ACTIONS>\n- Review memory\n"
                                              "- Open memory.md\n</NEXT_ACTIONS>\nTASK_TITLE: Partner Fact Saved");

        // Passive extraction of the exchange, not awaited by the run.
        ASSERT_TRUE(EventLoop::runUntil([&] { return !harness.extractionRequests().isEmpty(); }));
        const std::string extraction = harness.extractionRequests()[0].json()["messages"][0]["content"].get<std::string>();
        EXPECT_NE(extraction.find("Sam is my partner, remember that"), std::string::npos);
        EXPECT_NE(extraction.find("LUNE replied: I saved that Sam is your partner."), std::string::npos);
        qunsetenv("ANTHROPIC_API_KEY");
    }
}

TEST(BackgroundTaskAgentTest, CornerCases)
{
    const auto silentUser = [](QString) -> QCoro::Task<QString> { co_return QString(); };
    QList<FakeProxy::Response> ceilingScript;
    for (int i = 0; i < 30; ++i)
        ceilingScript.append(turn("tool_use", json::array({toolUse("toolu_x", "list_everything", json::object())})));

    const QList<FakeProxy::Response> askThenAnswer{
        turn("tool_use", json::array({toolUse("toolu_q", "ask_user", {{"question", "Which desk?"}})})),
        turn("end_turn", json::array({text("I left it.")})),
    };

    struct Case {
        const char *name;
        QString prompt;
        QList<FakeProxy::Response> script;
        BackgroundTaskAgent::AskUser askUser;
        Outcome expected;
        std::function<void(Harness &)> check;
    };
    const QList<Case> cases{
        {"end_turn holding a tool_use runs no tool", QStringLiteral("Note my partner"),
         {turn("end_turn", json::array({text("Done."), toolUse("toolu_1", "remember", {{"fact", "Kim is my sister"}})}))},
         {},
         Outcome::succeeded(QStringLiteral("Done."), {}),
         [](Harness &h) {
             EXPECT_TRUE(h.agent.lastAudit().toolCallCounts.isEmpty());
             EXPECT_FALSE(h.store.currentMemory().contains(QStringLiteral("Kim")));
         }},
        {"the 30th call asking for a tool", QStringLiteral("List everything"), ceilingScript, {},
         Outcome::failed(QStringLiteral("Hit the max-turns ceiling (30) without finishing.")),
         [](Harness &h) {
             EXPECT_TRUE(h.agent.lastAudit().hitMaxTurns);
             EXPECT_EQ(h.agent.lastAudit().toolCallCounts.value(QStringLiteral("list_everything")), 30);
             EXPECT_EQ(h.agentRequests().size(), 30);
             EXPECT_FALSE(h.agent.lastParsedOutput());
         }},
        {"white space only", QStringLiteral("Hello"), {turn("end_turn", json::array({text(" \n\t "), text("\n")}))}, {},
         Outcome::failed(QStringLiteral("Anthropic returned no final text after 1 turns.")),
         [](Harness &h) {
             const QList<json> lines = h.messageLog();
             ASSERT_EQ(lines.size(), 2);
             EXPECT_EQ(lines[1]["event"], "empty");
             EXPECT_EQ(lines[1]["fields"]["turns"], 1);
             EXPECT_TRUE(h.extractionRequests().isEmpty());
         }},
        {"one URL cited by two searches", QStringLiteral("Find a kettle"),
         {turn("end_turn", json::array({searchResults({"https://b.example/kettle", "https://a.example/kettle"}),
                                        searchResults({"https://a.example/kettle"}), text("The Acme kettle is best.")}))},
         {},
         Outcome::succeeded(QStringLiteral("The Acme kettle is best."),
                            {QStringLiteral("https://a.example/kettle"), QStringLiteral("https://b.example/kettle")}),
         {}},
        {"pause_turn continues and counts", QStringLiteral("Research kettles"),
         {turn("pause_turn", json::array({searchResults({"https://a.example/kettle"}), text("Half way")})),
          turn("end_turn", json::array({text("The Acme kettle.")}))},
         {},
         Outcome::succeeded(QStringLiteral("The Acme kettle."), {QStringLiteral("https://a.example/kettle")}),
         [](Harness &h) {
             const QList<FakeProxy::Request> sent = h.agentRequests();
             ASSERT_EQ(sent.size(), 2);
             const json messages = sent[1].json()["messages"];
             ASSERT_EQ(messages.size(), 2u);
             EXPECT_EQ(messages[1]["role"], "assistant");
             EXPECT_EQ(messages[1]["content"][1], text("Half way"));
             EXPECT_EQ(h.messageLog()[1]["fields"]["turns"], 2);
         }},
        {"HTTP 500", QStringLiteral("Hello"), {FakeProxy::Response::text(500, "upstream exploded")}, {},
         Outcome::failed(QStringLiteral("Anthropic HTTP 500: upstream exploded")), {}},
        {"ask_user answered with nothing", QStringLiteral("Tidy my desk"),
         askThenAnswer,
         silentUser,
         Outcome::succeeded(QStringLiteral("I left it."), {}),
         [](Harness &h) {
             const json sent = h.agentRequests()[1].json();
             EXPECT_EQ(sent["messages"][2]["content"][0]["content"], "(user did not reply)");
             EXPECT_EQ(sent["tools"].back()["name"], "ask_user");
             EXPECT_NE(sent["system"].get<std::string>().find("\n- ask_user \u2014 emergency-only"), std::string::npos);
             EXPECT_EQ(h.agent.lastAudit().toolCallCounts.value(QStringLiteral("ask_user")), 1);
         }},
        {"no callback: no question tool", QStringLiteral("Tidy my desk"),
         askThenAnswer,
         {},
         Outcome::succeeded(QStringLiteral("I left it."), {}),
         [](Harness &h) {
             const json sent = h.agentRequests()[1].json();
             EXPECT_EQ(sent["messages"][2]["content"][0]["content"], "unknown tool: ask_user");
             EXPECT_EQ(sent["tools"].back()["name"], "web_search");
             EXPECT_EQ(sent["system"].get<std::string>().find("ask_user \u2014"), std::string::npos);
         }},
        {"BUILD ME A TIMER takes the larger model", QStringLiteral("BUILD ME A TIMER"),
         {turn("end_turn", json::array({text("Built.")}))},
         {},
         Outcome::succeeded(QStringLiteral("Built."), {}),
         [](Harness &h) {
             EXPECT_EQ(h.agentRequests()[0].json()["model"], "claude-sonnet-4-6");
             EXPECT_EQ(h.messageLog()[0]["fields"]["model"], "claude-haiku-4-5-20251001");
         }},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(c.script);
        const Outcome outcome = harness.run(c.prompt, c.askUser);
        EXPECT_EQ(outcome.kind, c.expected.kind);
        EXPECT_EQ(outcome.text, c.expected.text);
        EXPECT_EQ(outcome.citedUrls, c.expected.citedUrls);
        EXPECT_EQ(outcome.message, c.expected.message);
        if (c.check)
            c.check(harness);
    }
}

TEST(BackgroundTaskAgentTest, PriorContextOpensTheConversation)
{
    Harness harness({turn("end_turn", json::array({text("Moved on.")}))});
    harness.run(QStringLiteral("And the rest?"), {}, {}, QStringLiteral("user: tidy\nassistant: done"));
    EXPECT_EQ(harness.agentRequests()[0].json()["messages"],
              json::array({{{"role", "assistant"},
                            {"content", "Earlier in this conversation:\nuser: tidy\nassistant: done\n\nThe user is now following up on that thread."}},
                           {{"role", "user"}, {"content", "And the rest?"}}}));
}

TEST(BackgroundTaskAgentTest, CancelEndsTheRunAtOnce)
{
    // The first reply is held for ten minutes; a question is never answered.
    FakeProxy::Response held;
    held.streamed = true;
    held.chunks = {QByteArray("{"), QByteArray("}")};
    held.pauseMs = 10 * 60 * 1000;
    const auto neverAnswers = [](QString) -> QCoro::Task<QString> {
        co_await QCoro::sleepFor(std::chrono::minutes(10));
        co_return QStringLiteral("too late");
    };
    struct Case {
        const char *name;
        QList<FakeProxy::Response> script;
        BackgroundTaskAgent::AskUser askUser;
    };
    const QList<Case> cases{
        {"reply held by the server", {held}, {}},
        {"question unanswered",
         {turn("tool_use", json::array({toolUse("toolu_q", "ask_user", {{"question", "Which?"}})}))},
         neverAnswers},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(c.script);
        CancellationToken cancel;
        std::optional<Outcome> outcome;
        auto running = [](BackgroundTaskAgent *agent, BackgroundTaskAgent::AskUser askUser, CancellationToken token,
                          std::optional<Outcome> *into) -> QCoro::Task<void> {
            *into = co_await agent->run(QStringLiteral("Wait for it"), std::nullopt, std::nullopt, kHaiku, std::move(askUser), {},
                                        std::move(token));
        }(&harness.agent, c.askUser, cancel, &outcome);
        ASSERT_TRUE(EventLoop::runUntil([&] { return harness.agentRequests().size() == 1; }));
        EventLoop::runFor(50); // the run is now waiting on the server or on the user
        ASSERT_FALSE(outcome);
        cancel.cancel();
        ASSERT_TRUE(EventLoop::runUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->kind, Outcome::Kind::failed);
        EXPECT_EQ(outcome->message, BackgroundTaskAgent::cancelledMessage);
        EXPECT_EQ(harness.agentRequests().size(), 1);
        EXPECT_TRUE(harness.extractionRequests().isEmpty());
    }
}

TEST(BackgroundTaskAgentTest, SystemPromptPieces)
{
    // It runs on this desktop, and says so.
    const QString opening = QStringLiteral("You are Lune Agent \u2014 the user's calm, capable desktop sidekick running as a background task.");
    EXPECT_TRUE(MemoryStore::defaultSoulText().contains(QStringLiteral("capable desktop sidekick.")));
    const QString soulHeading = QStringLiteral("\n## Agent identity (SOUL.md)\n");
    const QString memoryHeading = QStringLiteral("\n## Durable memory (memory.md) \u2014 facts the user has told you\n");

    const QString bare = BackgroundTaskAgent::systemPrompt(QString(), QString(), QString(), false);
    EXPECT_TRUE(bare.startsWith(opening));
    EXPECT_FALSE(bare.contains(soulHeading));
    EXPECT_FALSE(bare.contains(memoryHeading));
    EXPECT_TRUE(bare.contains(QStringLiteral("you already have it.\n\nYou have these tools available:\n- web_search \u2014 ")));

    const QString spaces = BackgroundTaskAgent::systemPrompt(QStringLiteral("   "), QString(), QString(), false);
    EXPECT_TRUE(spaces.contains(soulHeading + QStringLiteral("   \n\nYou have these tools available:")));

    const QString skills = SkillLoader::systemPromptBlock(QStringLiteral("/home/u/.local/share/Parlune/Skills"),
                                                          {{QStringLiteral("tidy"), QString(200, u'd')}});
    EXPECT_EQ(skills, QStringLiteral("\n## Available skills\nWhen the user's request matches one of these, read the skill's "
                                     "SKILL.md (via the read_text_file tool with the path) and follow its instructions. Each "
                                     "skill is a folder under /home/u/.local/share/Parlune/Skills:\n\n- tidy \u2014 ")
                          + QString(180, u'd'));
    QTemporaryDir noSkills;
    EXPECT_EQ(SkillLoader(SkillLoader::Options{noSkills.path(), {}}).systemPromptBlock(), QString());
    const QString full = BackgroundTaskAgent::systemPrompt(QStringLiteral("Be kind."), QStringLiteral("- I use Linear\n"), skills, true);
    EXPECT_TRUE(full.contains(soulHeading + QStringLiteral("Be kind.") + memoryHeading + QStringLiteral("- I use Linear\n") + skills
                              + QStringLiteral("\n\nYou have these tools available:\n")));
    EXPECT_TRUE(full.contains(QStringLiteral("forget first then remember the new version.\n- ask_user \u2014 emergency-only escape hatch.")));
    EXPECT_TRUE(full.contains(QStringLiteral("Ask ONE short question, ever, per task.\n\nWorkflow:\n")));

    // Renaming example with the schema's own argument names.
    EXPECT_TRUE(bare.contains(QStringLiteral(" Renaming IS move_file. ")));
    EXPECT_TRUE(bare.contains(QStringLiteral("source=~/Downloads/test destination=~/Downloads/foo")));
    EXPECT_FALSE(bare.contains(QStringLiteral("dest_path")));
    EXPECT_FALSE(bare.contains(QStringLiteral("dest=")));

    for (const QString &fixed :
         {QStringLiteral("I can't reach that folder. On this computer I may use your home folder (not its hidden folders) and "
                         "mounted drives, as far as your own permissions allow. Move the files somewhere I can reach, then ask me again."),
          QStringLiteral("\"permission\", \"operation not permitted\" or \"couldn't access\""),
          QStringLiteral("Up to 5 web searches per task."), QStringLiteral("Up to 12 model turns total."),
          QStringLiteral("NEVER use markdown."), QStringLiteral("Keep the whole reply ~150-350 words."),
          QStringLiteral("\n\nWorkflow:\n"), QStringLiteral("ABSOLUTE TRUTH RULES \u2014 break these and you have failed the user:"),
          QStringLiteral("\n## Trailing metadata blocks \u2014 append AFTER your final user-facing prose\n"),
          QStringLiteral("<NEXT_ACTIONS>"), QStringLiteral("</NEXT_ACTIONS>"),
          QStringLiteral("TASK_TITLE: 2-5 word noun-phrase summary of what you did"),
          QStringLiteral("The host strips this line and uses it to rename the task card."),
          QStringLiteral("Videos/Audio/Images/Documents/Spreadsheets/Presentations/Archives/Code/Installers/Misc"),
          QStringLiteral("You NEVER send; the user clicks Send themselves."),
          QStringLiteral("Forgetting is free; failing to remember costs the next conversation.")})
        EXPECT_TRUE(bare.contains(fixed)) << fixed.toStdString();
    EXPECT_FALSE(bare.contains(QStringLiteral("System Settings")));
    EXPECT_FALSE(bare.contains(QStringLiteral("ask_user \u2014")));
}

TEST(BackgroundTaskAgentTest, ToolsWhoseProgramIsMissingAreNeitherListedNorGuided)
{
    FakeProgramDir bin;
    PathOverride path{bin.path(), true};
    qunsetenv("PARLUNE_GOG_PATH");
    const auto names = [](const json &tools) {
        QStringList found;
        for (const json &tool : tools)
            found.append(QString::fromStdString(tool["name"].get<std::string>()));
        return found;
    };
    const QStringList needPrograms{QStringLiteral("compose_message"), QStringLiteral("compose_note"), QStringLiteral("create_note"),
                                   QStringLiteral("read_unread_mail"), QStringLiteral("read_current_tab"),
                                   QStringLiteral("scaffold_app_project"), QStringLiteral("run_gog")};

    // Neither osascript, gog nor the app builder's programs.
    const QSet<QString> missing = LocalTools::unavailableTools();
    EXPECT_EQ(missing, QSet<QString>(needPrograms.cbegin(), needPrograms.cend()));
    const QStringList offered = names(BackgroundTaskAgent::toolList(false, missing));
    EXPECT_EQ(offered.size(), 14);
    for (const QString &name : needPrograms)
        EXPECT_FALSE(offered.contains(name)) << name.toStdString();
    // The mail draft opens in the mail client, and reminders have a task list here.
    EXPECT_TRUE(offered.contains(QStringLiteral("compose_mail_draft")));
    EXPECT_TRUE(offered.contains(QStringLiteral("add_reminder")));
    const QString bare = BackgroundTaskAgent::systemPrompt(QString(), QString(), QString(), true, missing);
    for (const QString &name : needPrograms)
        EXPECT_FALSE(bare.contains(name)) << name.toStdString();
    EXPECT_TRUE(bare.contains(QStringLiteral("\n- compose_mail_draft \u2014 open drafts only. You NEVER send; the user clicks Send themselves.\n")));
    EXPECT_TRUE(bare.contains(QStringLiteral("create_calendar_event.\n- remember \u2014 ")));

    // Installed, every tool is offered again with its guide line.
    for (const char *program : {"osascript", "xcodegen", "xcodebuild", "codesign"})
        bin.add(QString::fromLatin1(program), "exit 0");
    qputenv("PARLUNE_GOG_PATH", bin.add(QStringLiteral("gog"), "exit 0").toLocal8Bit());
    EXPECT_TRUE(LocalTools::unavailableTools().isEmpty());
    EXPECT_EQ(BackgroundTaskAgent::toolList(false, {}).size(), 21u);
    const QString full = BackgroundTaskAgent::systemPrompt(QString(), QString(), QString(), true, {});
    for (const char *line : {"\n- read_unread_mail \u2014 ", "\n- compose_mail_draft, compose_message, compose_note \u2014 open drafts only.",
                             "\n- read_current_tab \u2014 ", "\n- scaffold_app_project \u2014 "})
        EXPECT_TRUE(full.contains(QString::fromUtf8(line))) << line;
    qunsetenv("PARLUNE_GOG_PATH");
}
