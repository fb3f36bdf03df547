// An agent run against the fake server that organises a real folder and then says where a file
// went, through the real dispatch, file tools and log.
#include "agent/BackgroundTaskAgent.h"
#include "agent/MemoryStore.h"
#include "agent/MessageLogStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "app/account/AuthSession.h"
#include "support/EventLoop.h"
#include "support/FakePlatform.h"
#include "support/FakeProxy.h"
#include "support/ManualClock.h"
#include "support/ProxyEnvironment.h"
#include "support/QStringPrinter.h"
#include "tools/FileActionLog.h"
#include "tools/FileTools.h"
#include "tools/LocalTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using json = nlohmann::json;
using Outcome = BackgroundTaskAgent::Outcome;

namespace {
FakeProxy::Response turn(const char *stopReason, json blocks)
{
    return FakeProxy::Response::json(200, {{"id", "msg"}, {"role", "assistant"}, {"stop_reason", stopReason}, {"content", std::move(blocks)}});
}

json toolUse(const char *id, const char *name, json input)
{
    return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", std::move(input)}};
}

FakeProxy::Response done()
{
    return turn("end_turn", json::array({{{"type", "text"}, {"text", "Done."}}}));
}

// A home of real files, the agent with its tools and stores as the app builds them, and the model
// on a fake server answering each run from a script of turns.
class FileToolsAgentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        home = QFileInfo(dir.path()).canonicalFilePath();
        proxy.route("POST", QStringLiteral("/v1/agent"), [this](const FakeProxy::Request &request) {
            // The memory extractor's question after a run has no tools: nothing to remember.
            if (!request.json().contains("tools"))
                return FakeProxy::Response::json(200, {{"content", json::array({{{"type", "text"}, {"text", "NONE"}}})}, {"stop_reason", "end_turn"}});
            const qsizetype index = agentTurns++;
            return index < script.size() ? script.at(index) : FakeProxy::Response::text(500, "script ran out");
        });
    }

    // A file in the home, with its folders.
    void write(const char *name, const QByteArray &bytes = {})
    {
        const QString path = home + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        file.write(bytes);
    }

    // The home as the agent's file tools see it, Parlune's own state kept apart.
    PathPolicy::Roots roots() const
    {
        return {home, QStringLiteral("parlune-test"), {}, {}, {dir.filePath(QStringLiteral(".state"))}, {}, {}};
    }

    // Runs the user's `request` as task `taskId`, the model answering with `turns` in order.
    Outcome run(const QString &request, const QString &taskId, QList<FakeProxy::Response> turns)
    {
        script = std::move(turns);
        agentTurns = 0;
        return EventLoop::await(agent->run(request, std::nullopt, taskId, QStringLiteral("claude-haiku-4-5-20251001"), {}));
    }

    // What the model was told after each tool turn, in order: the text of each tool's result.
    QList<QStringList> toolResults() const
    {
        QList<QStringList> turns;
        for (const FakeProxy::Request &request : proxy.requestsTo(QStringLiteral("/v1/agent"))) {
            const json body = request.json();
            if (!body.contains("tools") || body["messages"].size() < 3)
                continue;
            QStringList texts;
            for (const json &block : body["messages"].back()["content"])
                texts << QString::fromStdString(block["content"].get<std::string>());
            turns.append(texts);
        }
        return turns;
    }

    QTemporaryDir dir;
    QString home;
    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    QList<FakeProxy::Response> script;
    int agentTurns = 0;

    MemorySecretStore keyring;
    ManualClock clock;
    AuthSession auth{AuthSession::Services{nullptr, &keyring, nullptr, dir.filePath(QStringLiteral(".state/tokens.json"))}};
    MemoryStore store{MemoryStore::Services{dir.filePath(QStringLiteral(".state/Parlune")), &clock, nullptr, QStringList{}}};
    MessageLogStore messages{dir.filePath(QStringLiteral(".state/Parlune/logs")), &clock};
    AgentRequest::Options options{proxy.url(QStringLiteral("/v1/messages")), {}, &auth, nullptr};
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{&store, options}};
    FileActionLog fileLog{dir.filePath(QStringLiteral(".state/Brenvoll/file_actions.log.jsonl"))};
    // Built by each test over the roots it gives.
    std::unique_ptr<FileTools> files;
    std::unique_ptr<LocalTools> tools;
    std::unique_ptr<BackgroundTaskAgent> agent;

    void build(const PathPolicy::Roots &roots)
    {
        files = std::make_unique<FileTools>(FileTools::Services{&fileLog, PathPolicy(roots), {}});
        tools = std::make_unique<LocalTools>(LocalTools::Services{&store, files.get()});
        agent = std::make_unique<BackgroundTaskAgent>(BackgroundTaskAgent::Services{&store, &messages, &extractor, nullptr, tools.get(), options});
    }
};
} // namespace

TEST_F(FileToolsAgentTest, AgentOrganisesDownloadsAndRecallsWhereAFileWent)
{
    for (const char *name : {"Downloads/Tax 2024.pdf", "Downloads/cat.png", "Downloads/setup.pkg", "Downloads/.hidden"})
        write(name);
    build(roots());
    int extractions = 0;
    QObject::connect(&extractor, &PassiveMemoryExtractor::extractionEnded, [&extractions] { ++extractions; });

    const Outcome outcome = run(QStringLiteral("tidy up my downloads"), QStringLiteral("task-7"),
                                {turn("tool_use", json::array({toolUse("toolu_1", "organise_files", {{"source_path", "~/Downloads"}})})),
                                 turn("tool_use", json::array({toolUse("toolu_2", "recall_file_actions", {{"query", "tax"}}),
                                                               toolUse("toolu_3", "read_text_file", {{"path", "~/.ssh/id_ed25519"}})})),
                                 turn("end_turn", json::array({{{"type", "text"}, {"text", "I sorted your Downloads into three folders."}}}))});
    ASSERT_EQ(outcome.kind, Outcome::Kind::succeeded) << outcome.message.toStdString();
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Downloads/Documents/Tax 2024.pdf")));
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Downloads/Images/cat.png")));
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Downloads/Installers/setup.pkg")));
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Downloads/.hidden")));

    // What the model was told after each tool turn.
    const QList<QStringList> results = toolResults();
    ASSERT_EQ(results.size(), 2);
    ASSERT_EQ(results[0].size(), 1);
    EXPECT_TRUE(results[0][0].startsWith(QStringLiteral("Moved 3 files into 3 folders in Downloads:\n"))) << results[0][0].toStdString();
    ASSERT_EQ(results[1].size(), 2);
    EXPECT_TRUE(results[1][0].endsWith(QStringLiteral(" move ") + home + QStringLiteral("/Downloads/Tax 2024.pdf \u2192 ") + home
                                       + QStringLiteral("/Downloads/Documents/Tax 2024.pdf \u2014 organise_files Documents")))
        << results[1][0].toStdString();
    EXPECT_EQ(results[1][1], QStringLiteral("read_text_file failed: permission denied: ~/.ssh/id_ed25519 is outside the folders the agent may use"));
    for (const FileActionLog::Entry &entry : fileLog.recent(50))
        EXPECT_EQ(entry.taskId, QStringLiteral("task-7"));
    EXPECT_TRUE(EventLoop::runUntil([&extractions] { return extractions > 0; }, 20000)) << "the memory extractor's pass after the run";
}

// Visible XDG data and state folders hold a shell history and the recently used list. The agent
// reads the user's documents; other programs' state only where the user's request names it,
// whatever the model asks for.
TEST_F(FileToolsAgentTest, AShellHistoryIsReadOnlyWhenTheUserNamesIt)
{
    write("state/bash/history", "ssh backup@example.org\n");
    write("data/recently-used.xbel", "<xbel/>\n");
    write("Documents/notes.txt", "buy milk\n");
    PathPolicy::Roots privateRoots = roots();
    privateRoots.privateFolders = {home + QStringLiteral("/data"), home + QStringLiteral("/state")};
    build(privateRoots);

    const auto readAll = [](const char *id) {
        return turn("tool_use", json::array({toolUse(id, "read_text_file", {{"path", "~/state/bash/history"}}),
                                             toolUse("toolu_b", "read_text_file", {{"path", "~/data/recently-used.xbel"}}),
                                             toolUse("toolu_c", "read_text_file", {{"path", "~/Documents/notes.txt"}})}));
    };
    const QString refused = QStringLiteral("read_text_file failed: permission denied: %1 is outside the folders the agent may use");

    Outcome outcome = run(QStringLiteral("what's on my to-do list in my notes"), QStringLiteral("task-1"), {readAll("toolu_a"), done()});
    ASSERT_EQ(outcome.kind, Outcome::Kind::succeeded) << outcome.message.toStdString();
    QStringList results = toolResults().value(0);
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0], refused.arg(QStringLiteral("~/state/bash/history")));
    EXPECT_EQ(results[1], refused.arg(QStringLiteral("~/data/recently-used.xbel")));
    EXPECT_TRUE(results[2].contains(QStringLiteral("buy milk"))) << results[2].toStdString();

    outcome = run(QStringLiteral("which host did I ssh to last? it's in ~/state/bash/history"), QStringLiteral("task-2"),
                  {readAll("toolu_d"), done()});
    ASSERT_EQ(outcome.kind, Outcome::Kind::succeeded) << outcome.message.toStdString();
    results = toolResults().value(1);
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results[0].contains(QStringLiteral("ssh backup@example.org"))) << results[0].toStdString();
    EXPECT_EQ(results[1], refused.arg(QStringLiteral("~/data/recently-used.xbel")));
}
