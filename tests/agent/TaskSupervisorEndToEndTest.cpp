// A task from spawn to report with the real agent loop and tools: the model is the fake proxy,
// the files are real files in the test home, the notifications go to the fake notification
// server on a private bus.
#include "agent/TaskSupervisor.h"
#include "pill/ConversationStore.h"
#include "platform/Clock.h"
#include "platform/linux/DBusUserNotificationCenter.h"
#include "support/AgentStores.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/FakeProxy.h"
#include "support/ProxyEnvironment.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using json = nlohmann::json;
using Status = AgentTask::Status;

namespace {
json text(const std::string &value)
{
    return {{"type", "text"}, {"text", value}};
}

FakeProxy::Response turn(const char *stopReason, json blocks)
{
    return FakeProxy::Response::json(200, {{"id", "msg"}, {"role", "assistant"}, {"stop_reason", stopReason}, {"content", std::move(blocks)}});
}

// The model's side of one conversation: the replies to its turns, in order.
using Script = QList<FakeProxy::Response>;

class EndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        // A bus of this test's own: the notification server's name is then never another test's.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "needs dbus-daemon";
        busAddress = startPrivateSessionBus(bus, 20000);
        ASSERT_FALSE(busAddress.isEmpty());
        server = std::make_unique<FakeNotificationServer>(QStringList{QStringLiteral("actions"), QStringLiteral("body"),
                                                                      QStringLiteral("inline-reply")}, busAddress);
        ASSERT_TRUE(server->isRegistered());
        center = std::make_unique<DBusUserNotificationCenter>(QDBusConnection::connectToBus(busAddress, QStringLiteral("task-supervisor-e2e")));
        TaskSupervisor::registerNotificationCategories(*center);
        // As the application delegate answers a typed reply.
        QObject::connect(center.get(), &UserNotificationCenter::responseReceived, &context, [this](const UserNotificationCenter::Response &r) {
            if (r.actionIdentifier == TaskSupervisor::replyActionIdentifier && r.isTextInput && supervisor)
                supervisor->respond(QUuid::fromString(r.userInfo.value(TaskSupervisor::taskIdUserInfoKey).toString()), r.userText);
        });

        for (const QString &path : {QStringLiteral("/v1/agent"), QStringLiteral("/v1/messages")}) {
            proxy.route("POST", path, [this](const FakeProxy::Request &request) {
                const json body = request.json();
                if (!body.contains("tools"))
                    return FakeProxy::Response::json(200, {{"content", json::array({text("NONE")})}, {"stop_reason", "end_turn"}});
                const QString prompt = QString::fromStdString(body["messages"][0]["content"].get<std::string>());
                const qsizetype index = qsizetype(body["messages"].size() / 2);
                const Script script = scripts.value(prompt);
                return index < script.size() ? script.at(index) : FakeProxy::Response::text(500, "script ran out");
            });
        }
        QObject::connect(&agent.extractor, &PassiveMemoryExtractor::extractionEnded, &context, [this] { ++extractionsEnded; });
        store = std::make_unique<ConversationStore>(dir.filePath(QStringLiteral("Brenvoll/conversations.json")), &Clock::system());
        conversation = store->startNew();
        tasksPath = dir.filePath(QStringLiteral("Brenvoll/tasks.json"));
        supervisor = makeSupervisor();
    }

    void TearDown() override
    {
        supervisor.reset();
        center.reset();
        server.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("task-supervisor-e2e"));
    }

    std::unique_ptr<TaskSupervisor> makeSupervisor()
    {
        TaskSupervisor::Options options;
        options.storageUrl = tasksPath;
        options.runAgent = TaskSupervisor::backgroundAgentFactory(agent.services());
        auto made = std::make_unique<TaskSupervisor>(std::move(options));
        made->conversationStore = store.get();
        made->notificationCenter = center.get();
        made->pillIsVisible = [] { return false; };
        return made;
    }

    AgentTask waitUntilFinished(const QUuid &id)
    {
        EXPECT_TRUE(EventLoop::runUntil([&] { return supervisor->task(id)->isFinished(); }, 20000));
        // The extraction a successful run starts ends against this server.
        EventLoop::runUntil([&] { return extractionsEnded >= successes(); }, 20000);
        return *supervisor->task(id);
    }
    int successes() const
    {
        return int(std::count_if(supervisor->tasks().cbegin(), supervisor->tasks().cend(),
                                 [](const AgentTask &t) { return t.status == Status::Succeeded; }));
    }
    QStringList chat() const
    {
        QStringList texts;
        const std::optional<Conversation> found = store->conversation(conversation);
        for (const ChatMessage &message : found->messages)
            texts.append(message.text);
        return texts;
    }
    std::optional<FakeNotificationServer::Shown> shownWithSummary(const QString &summary) const
    {
        for (const auto &shown : server->shown) {
            if (shown.summary == summary)
                return shown;
        }
        return std::nullopt;
    }
    json storedRecord(const QUuid &id) const
    {
        QFile file(tasksPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        for (const json &record : json::parse(file.readAll().toStdString())) {
            if (record["id"] == id.toString(QUuid::WithoutBraces).toUpper().toStdString())
                return record;
        }
        return {};
    }

    QObject context;
    ChildProcess bus;
    QString busAddress;
    QTemporaryDir dir;
    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    QHash<QString, Script> scripts;
    int extractionsEnded = 0;
    AgentStores agent{dir.path(), proxy};
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<DBusUserNotificationCenter> center;
    std::unique_ptr<ConversationStore> store;
    QUuid conversation;
    QString tasksPath;
    std::unique_ptr<TaskSupervisor> supervisor;
};
} // namespace

TEST_F(EndToEnd, OrganisesRealFilesAndReportsInTheChatAndANotification)
{
    const QDir downloads(QDir::home().filePath(QStringLiteral("Downloads")));
    ASSERT_TRUE(QDir().mkpath(downloads.path()));
    for (const QString &name : {QStringLiteral("report.pdf"), QStringLiteral("photo.jpg"), QStringLiteral("notes.txt")}) {
        QFile file(downloads.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    const QString prompt = QStringLiteral("Organise my Downloads folder");
    const json organise = {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "organise_files"}, {"input", {{"source_path", "~/Downloads"}}}};
    scripts.insert(prompt, {turn("tool_use", json::array({text("Sorting now."), organise})),
                            turn("end_turn", json::array({text("Sorted your Downloads: 3 files into Documents and Images.\n"
                                                               "TASK_TITLE: Downloads Sorted")}))});
    const QUuid id = supervisor->spawn(prompt, QStringLiteral("Organise"), conversation);
    const AgentTask task = waitUntilFinished(id);

    ASSERT_EQ(task.status, Status::Succeeded) << task.error.value_or(QString()).toStdString();
    EXPECT_TRUE(QFile::exists(downloads.filePath(QStringLiteral("Documents/report.pdf"))));
    EXPECT_TRUE(QFile::exists(downloads.filePath(QStringLiteral("Documents/notes.txt"))));
    EXPECT_TRUE(QFile::exists(downloads.filePath(QStringLiteral("Images/photo.jpg"))));
    EXPECT_FALSE(QFile::exists(downloads.filePath(QStringLiteral("report.pdf"))));

    const QString result = QStringLiteral("Sorted your Downloads: 3 files into Documents and Images.");
    EXPECT_EQ(task.result, result);
    EXPECT_EQ(task.title, QStringLiteral("Downloads Sorted"));
    EXPECT_EQ(chat(), (QStringList{result + QStringLiteral(" [[TASK:") + task.idText() + QStringLiteral("]]"),
                                   QStringLiteral("I noticed your Documents folder could use the same once-over — want me to do that next?")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shownWithSummary(QStringLiteral("Lune Agent · Downloads Sorted")).has_value(); }));
    const FakeNotificationServer::Shown shown = *shownWithSummary(QStringLiteral("Lune Agent · Downloads Sorted"));
    EXPECT_EQ(shown.body, result);

    const json record = storedRecord(id);
    EXPECT_EQ(record["status"], "succeeded");
    EXPECT_EQ(record["result"], result.toStdString());
    EXPECT_EQ(record["title"], "Downloads Sorted");
    EXPECT_EQ(record["conversationId"], conversation.toString(QUuid::WithoutBraces).toUpper().toStdString());
}

TEST_F(EndToEnd, ClaimAfterAFailedMoveBecomesTheZeroMovesText)
{
    const QString prompt = QStringLiteral("Tidy my Downloads please");
    // The move the run tried finds no such file.
    const json move = {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "move_file"},
                       {"input", {{"source", "~/Downloads/gone.pdf"}, {"destination", "~/Downloads/Documents"}}}};
    scripts.insert(prompt, {turn("tool_use", json::array({move})),
                            turn("end_turn", json::array({text("All tidy! Everything is in folders now.\nTASK_TITLE: Downloads Tidied")}))});
    const QUuid id = supervisor->spawn(prompt, QStringLiteral("Tidy"), conversation);
    const AgentTask task = waitUntilFinished(id);
    ASSERT_EQ(task.status, Status::Succeeded);
    const QString honest = QStringLiteral("I didn't actually move any files. I read your folder but didn't perform any moves before "
                                          "stopping. Your Downloads folder is unchanged.\n\nTry again with the same prompt — no new permissions needed.");
    EXPECT_EQ(task.result, honest);
    EXPECT_EQ(task.title, QStringLiteral("Downloads Tidied"));
    // Two line feeds in a row: the bubble is the short form.
    EXPECT_EQ(chat(), (QStringList{QStringLiteral("Done — I didn't actually move any files. [[TASK:") + task.idText() + QStringLiteral("]]"),
                                   QStringLiteral("I noticed your Documents folder could use the same once-over — want me to do that next?")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return shownWithSummary(QStringLiteral("Lune Agent · Downloads Tidied")).has_value(); }));
    EXPECT_EQ(shownWithSummary(QStringLiteral("Lune Agent · Downloads Tidied"))->body, honest.left(140));
    EXPECT_EQ(storedRecord(id)["status"], "succeeded");
}

TEST_F(EndToEnd, AnAlreadyTidyFolderKeepsTheAnswer)
{
    const QDir downloads(QDir::home().filePath(QStringLiteral("Downloads")));
    ASSERT_TRUE(QDir().mkpath(downloads.filePath(QStringLiteral("Documents"))));
    const QString prompt = QStringLiteral("Clean up my Downloads");
    const json organise = {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "organise_files"}, {"input", {{"source_path", "~/Downloads"}}}};
    scripts.insert(prompt, {turn("tool_use", json::array({organise})),
                            turn("end_turn", json::array({text("Your Downloads folder is already tidy.\nTASK_TITLE: Downloads Checked")}))});
    const QUuid id = supervisor->spawn(prompt, QStringLiteral("Clean"), conversation);
    const AgentTask task = waitUntilFinished(id);
    ASSERT_EQ(task.status, Status::Succeeded);
    EXPECT_EQ(task.result, QStringLiteral("Your Downloads folder is already tidy."));
    EXPECT_EQ(chat().value(0), QStringLiteral("Your Downloads folder is already tidy. [[TASK:") + task.idText() + QStringLiteral("]]"));
}

TEST_F(EndToEnd, HostileRepliesFailTheTaskAndKeepTheAppAndItsFiles)
{
    // A tool input nested a hundred thousand arrays deep, a reply far larger than any model's,
    // and a long but possible answer.
    const int levels = 100000;
    const QByteArray nested = R"({"id":"msg","role":"assistant","stop_reason":"tool_use","content":[{"type":"tool_use",)"
                              R"("id":"toolu_1","name":"remember","input":{"fact":)"
        + QByteArray(levels, '[') + QByteArray(levels, ']') + "}}]}";
    const std::string huge(6 * 1024 * 1024, 'x');
    const std::string longAnswer(200000, 'y');
    struct Case {
        QString prompt;
        FakeProxy::Response reply;
        Status status;
        QString text; // the error, or the start of the result
    };
    const Case cases[] = {
        {QStringLiteral("Remember this"), FakeProxy::Response::text(200, nested), Status::Failed,
         QStringLiteral("nested deeper than 64 levels")},
        {QStringLiteral("Write me a novel"), turn("end_turn", json::array({text(huge)})), Status::Failed,
         QStringLiteral("The reply was larger than 4 MB.")},
        {QStringLiteral("Write me a story"), turn("end_turn", json::array({text(longAnswer)})), Status::Succeeded,
         QString(TaskSupervisor::maxStoredTextLength, QLatin1Char('y'))},
    };
    for (const Case &c : cases) {
        scripts.insert(c.prompt, {c.reply});
        const QUuid id = supervisor->spawn(c.prompt, QStringLiteral("Hostile"), conversation);
        const AgentTask task = waitUntilFinished(id);
        EXPECT_EQ(task.status, c.status) << c.prompt.toStdString();
        if (c.status == Status::Failed)
            EXPECT_TRUE(task.error.value_or(QString()).contains(c.text)) << task.error.value_or(QString()).left(300).toStdString();
        else
            EXPECT_EQ(task.result, c.text);
    }
    EXPECT_LT(QFileInfo(tasksPath).size(), 100 * 1024);
}

TEST_F(EndToEnd, QuestionAnsweredFromTheNotificationThenRestartFailsTheWaitingTask)
{
    const QString prompt = QStringLiteral("Draft a reply to Sam");
    const json ask = {{"type", "tool_use"}, {"id", "toolu_ask"}, {"name", "ask_user"}, {"input", {{"question", "Which tone?"}}}};
    scripts.insert(prompt, {turn("tool_use", json::array({ask})),
                            turn("end_turn", json::array({text("Drafted it in a friendly tone.")}))});
    const QUuid id = supervisor->spawn(prompt, QStringLiteral("Reply"), conversation);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shownWithSummary(QStringLiteral("Lune Agent")).has_value(); }, 20000));
    const FakeNotificationServer::Shown question = *shownWithSummary(QStringLiteral("Lune Agent"));
    EXPECT_EQ(question.body, QStringLiteral("Which tone?"));
    EXPECT_EQ(supervisor->pendingTask(conversation)->id, id);
    EXPECT_EQ(storedRecord(id)["pendingQuestion"], "Which tone?");

    // A second supervisor over the same folder, as after a kill: the waiting task is failed.
    {
        TaskSupervisor restarted(TaskSupervisor::Options{tasksPath, std::chrono::seconds(300), {}, {}, nullptr});
        const AgentTask interrupted = *restarted.task(id);
        EXPECT_EQ(interrupted.status, Status::Failed);
        EXPECT_EQ(interrupted.error, QStringLiteral("Interrupted by app restart."));
        EXPECT_EQ(interrupted.pendingQuestion, QStringLiteral("Which tone?"));
        EXPECT_FALSE(restarted.pendingTask(conversation));
    }

    server->reply(question.id, QStringLiteral("Friendly"));
    const AgentTask task = waitUntilFinished(id);
    ASSERT_EQ(task.status, Status::Succeeded);
    EXPECT_EQ(chat(), (QStringList{QStringLiteral("Which tone?"), QStringLiteral("Friendly"),
                                   QStringLiteral("Drafted it in a friendly tone. [[TASK:") + task.idText() + QStringLiteral("]]")}));
    const QList<FakeProxy::Request> turns = proxy.requestsTo(QStringLiteral("/v1/agent"));
    bool answered = false;
    for (const FakeProxy::Request &request : turns) {
        const json messages = request.json()["messages"];
        if (messages.size() == 3u)
            answered = messages[2]["content"][0]["content"] == "Friendly";
    }
    EXPECT_TRUE(answered);

    store->flushPendingSave();
    QFile saved(store->fileUrl());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains(("[[TASK:" + task.idText() + "]]").toUtf8()));
}
