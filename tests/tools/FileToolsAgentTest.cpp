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
} // namespace

TEST(FileToolsAgentTest, AgentOrganisesDownloadsAndRecallsWhereAFileWent)
{
    QTemporaryDir dir;
    const QString home = QFileInfo(dir.path()).canonicalFilePath();
    for (const char *name : {"Downloads/Tax 2024.pdf", "Downloads/cat.png", "Downloads/setup.pkg", "Downloads/.hidden"}) {
        QDir().mkpath(QFileInfo(home + QLatin1Char('/') + QLatin1String(name)).absolutePath());
        QFile file(home + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    const QList<FakeProxy::Response> script{
        turn("tool_use", json::array({toolUse("toolu_1", "organise_files", {{"source_path", "~/Downloads"}})})),
        turn("tool_use", json::array({toolUse("toolu_2", "recall_file_actions", {{"query", "tax"}}),
                                      toolUse("toolu_3", "read_text_file", {{"path", "~/.ssh/id_ed25519"}})})),
        turn("end_turn", json::array({{{"type", "text"}, {"text", "I sorted your Downloads into three folders."}}})),
    };
    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    int agentTurns = 0;
    proxy.route("POST", QStringLiteral("/v1/agent"), [&agentTurns, script](const FakeProxy::Request &request) {
        if (!request.json().contains("tools"))
            return FakeProxy::Response::json(200, {{"content", json::array({{{"type", "text"}, {"text", "NONE"}}})}, {"stop_reason", "end_turn"}});
        const qsizetype index = agentTurns++;
        return index < script.size() ? script.at(index) : FakeProxy::Response::text(500, "script ran out");
    });

    MemorySecretStore keyring;
    ManualClock clock;
    AuthSession auth{AuthSession::Services{nullptr, &keyring, nullptr, dir.filePath(QStringLiteral(".state/tokens.json"))}};
    MemoryStore store{MemoryStore::Services{dir.filePath(QStringLiteral(".state/Parlune")), &clock, nullptr, QStringList{}}};
    MessageLogStore messages{dir.filePath(QStringLiteral(".state/Parlune/logs")), &clock};
    AgentRequest::Options options{proxy.url(QStringLiteral("/v1/messages")), {}, &auth, nullptr};
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{&store, options}};
    FileActionLog fileLog{dir.filePath(QStringLiteral(".state/Brenvoll/file_actions.log.jsonl"))};
    FileTools files{FileTools::Services{
        &fileLog, PathPolicy(PathPolicy::Roots{home, QStringLiteral("parlune-test"), {}, {}, {dir.filePath(QStringLiteral(".state"))}, {}, {}}), {}}};
    LocalTools tools{LocalTools::Services{&store, &files}};
    BackgroundTaskAgent agent{BackgroundTaskAgent::Services{&store, &messages, &extractor, nullptr, &tools, options}};
    int extractions = 0;
    QObject::connect(&extractor, &PassiveMemoryExtractor::extractionEnded, [&extractions] { ++extractions; });

    const Outcome outcome = EventLoop::await(agent.run(QStringLiteral("tidy up my downloads"), std::nullopt, QStringLiteral("task-7"),
                                                       QStringLiteral("claude-haiku-4-5-20251001"), {}));
    ASSERT_EQ(outcome.kind, Outcome::Kind::succeeded) << outcome.message.toStdString();
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Downloads/Documents/Tax 2024.pdf")));
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Downloads/Images/cat.png")));
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Downloads/Installers/setup.pkg")));
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/Downloads/.hidden")));

    // What the model was told after each tool turn.
    QList<json> results;
    for (const FakeProxy::Request &request : proxy.requestsTo(QStringLiteral("/v1/agent"))) {
        const json body = request.json();
        if (body.contains("tools") && body["messages"].size() >= 3)
            results.append(body["messages"].back()["content"]);
    }
    ASSERT_EQ(results.size(), 2);
    const QString summary = QString::fromStdString(results[0][0]["content"].get<std::string>());
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Moved 3 files into 3 folders in Downloads:\n"))) << summary.toStdString();
    const QString recalled = QString::fromStdString(results[1][0]["content"].get<std::string>());
    EXPECT_TRUE(recalled.endsWith(QStringLiteral(" move ") + home + QStringLiteral("/Downloads/Tax 2024.pdf \u2192 ") + home
                                  + QStringLiteral("/Downloads/Documents/Tax 2024.pdf \u2014 organise_files Documents")))
        << recalled.toStdString();
    EXPECT_EQ(results[1][1]["content"],
              "read_text_file failed: permission denied: ~/.ssh/id_ed25519 is outside the folders the agent may use");
    for (const FileActionLog::Entry &entry : fileLog.recent(50))
        EXPECT_EQ(entry.taskId, QStringLiteral("task-7"));
    EventLoop::runUntil([&extractions] { return extractions > 0; });
}

// Visible XDG data and state folders hold a shell history and the recently used list. The agent
// reads the user's documents; other programs' state only where the user's request names it,
// whatever the model asks for.
TEST(FileToolsAgentTest, AShellHistoryIsReadOnlyWhenTheUserNamesIt)
{
    QTemporaryDir dir;
    const QString home = QFileInfo(dir.path()).canonicalFilePath();
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(home + QLatin1Char('/') + QLatin1String(name)).absolutePath());
        QFile file(home + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("state/bash/history", "ssh backup@example.org\n");
    write("data/recently-used.xbel", "<xbel/>\n");
    write("Documents/notes.txt", "buy milk\n");

    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    QList<QList<FakeProxy::Response>> scripts;
    int agentTurns = 0;
    proxy.route("POST", QStringLiteral("/v1/agent"), [&agentTurns, &scripts](const FakeProxy::Request &request) {
        if (!request.json().contains("tools"))
            return FakeProxy::Response::json(200, {{"content", json::array({{{"type", "text"}, {"text", "NONE"}}})}, {"stop_reason", "end_turn"}});
        const qsizetype index = agentTurns++;
        return index < scripts.back().size() ? scripts.back().at(index) : FakeProxy::Response::text(500, "script ran out");
    });
    const auto readAll = [](const char *id) {
        return turn("tool_use", json::array({toolUse(id, "read_text_file", {{"path", "~/state/bash/history"}}),
                                             toolUse("toolu_b", "read_text_file", {{"path", "~/data/recently-used.xbel"}}),
                                             toolUse("toolu_c", "read_text_file", {{"path", "~/Documents/notes.txt"}})}));
    };
    const FakeProxy::Response done = turn("end_turn", json::array({{{"type", "text"}, {"text", "Done."}}}));

    MemorySecretStore keyring;
    ManualClock clock;
    AuthSession auth{AuthSession::Services{nullptr, &keyring, nullptr, dir.filePath(QStringLiteral(".state/tokens.json"))}};
    MemoryStore store{MemoryStore::Services{dir.filePath(QStringLiteral(".state/Parlune")), &clock, nullptr, QStringList{}}};
    MessageLogStore messages{dir.filePath(QStringLiteral(".state/Parlune/logs")), &clock};
    AgentRequest::Options options{proxy.url(QStringLiteral("/v1/messages")), {}, &auth, nullptr};
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{&store, options}};
    FileActionLog fileLog{dir.filePath(QStringLiteral(".state/Brenvoll/file_actions.log.jsonl"))};
    PathPolicy::Roots roots{home, QStringLiteral("parlune-test"), {}, {}, {dir.filePath(QStringLiteral(".state"))}, {}, {}};
    roots.privateFolders = {home + QStringLiteral("/data"), home + QStringLiteral("/state")};
    FileTools files{FileTools::Services{&fileLog, PathPolicy(roots), {}}};
    LocalTools tools{LocalTools::Services{&store, &files}};
    BackgroundTaskAgent agent{BackgroundTaskAgent::Services{&store, &messages, &extractor, nullptr, &tools, options}};

    const auto toolResults = [&] {
        const QList<FakeProxy::Request> requests = proxy.requestsTo(QStringLiteral("/v1/agent"));
        for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
            const json body = it->json();
            if (body.contains("tools") && body["messages"].size() >= 3) {
                QStringList texts;
                for (const json &block : body["messages"].back()["content"])
                    texts << QString::fromStdString(block["content"].get<std::string>());
                return texts;
            }
        }
        return QStringList{};
    };
    const QString refused = QStringLiteral("read_text_file failed: permission denied: %1 is outside the folders the agent may use");

    scripts.append({readAll("toolu_a"), done});
    Outcome outcome = EventLoop::await(agent.run(QStringLiteral("what's on my to-do list in my notes"), std::nullopt,
                                                 QStringLiteral("task-1"), QStringLiteral("claude-haiku-4-5-20251001"), {}));
    ASSERT_EQ(outcome.kind, Outcome::Kind::succeeded) << outcome.message.toStdString();
    QStringList results = toolResults();
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0], refused.arg(QStringLiteral("~/state/bash/history")));
    EXPECT_EQ(results[1], refused.arg(QStringLiteral("~/data/recently-used.xbel")));
    EXPECT_TRUE(results[2].contains(QStringLiteral("buy milk"))) << results[2].toStdString();

    agentTurns = 0;
    scripts.append({readAll("toolu_d"), done});
    outcome = EventLoop::await(agent.run(QStringLiteral("which host did I ssh to last? it's in ~/state/bash/history"), std::nullopt,
                                         QStringLiteral("task-2"), QStringLiteral("claude-haiku-4-5-20251001"), {}));
    ASSERT_EQ(outcome.kind, Outcome::Kind::succeeded) << outcome.message.toStdString();
    results = toolResults();
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results[0].contains(QStringLiteral("ssh backup@example.org"))) << results[0].toStdString();
    EXPECT_EQ(results[1], refused.arg(QStringLiteral("~/data/recently-used.xbel")));
}
