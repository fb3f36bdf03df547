/*
 * Exercises TaskSupervisor with scripted agent runs: the queue with its three places, the time
 * limit, the JSON task file, the check of an agent's claims against its tool trace, chat reports,
 * questions and notifications. A Harness gives the supervisor a runAgent callback that records
 * each request as a FakeRun and plays it as a coroutine; a test then finds the run by task id and
 * finishes it, or lets the time limit cancel it. Saving and the choice between running and pending
 * happen inside spawn, while runs, answers and final statuses need a turning event loop, so tests
 * wait with EventLoop::runUntil before they look at those. The kill test also starts this same
 * test binary as a second process.
 */
#include "agent/TaskSupervisor.h"
#include "pill/ConversationStore.h"
#include "platform/Cancellable.h"
#include "support/EventLoop.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"
#include "support/TextCase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

using json = nlohmann::ordered_json;
using Outcome = BackgroundTaskAgent::Outcome;
using Status = AgentTask::Status;

namespace {
// One scripted agent run. It asks what its prompt says ("ask: <question>", or "ask: <first>|<next>"
// for two questions in turn), then waits until the test finishes it or its token is cancelled, as
// the real agent does.
struct FakeRun {
    TaskSupervisor::RunRequest request;
    // Holds one entry per question in the order asked, with an empty string for a question
    // released by a stop, so tests can compare the whole list.
    QStringList answers;
    // Still empty when the run wakes up means that the token was cancelled, not that finish was
    // called.
    std::optional<TaskSupervisor::AgentRun> result;
    CancellableGate gate;
    // Set after the wait is over, so a test can tell a run that really returned from one whose
    // task was merely marked as failed.
    bool ended = false;

    // May be called before playRun has reached its wait: playRun then finds the result and does
    // not wait at all.
    void finish(TaskSupervisor::AgentRun run)
    {
        // Stored before the gate opens, because playRun reads the result as soon as it wakes.
        result = std::move(run);
        gate.open();
    }
};

// Takes the shared pointer by value, so the coroutine frame owns a share of the run and its gate
// stays alive while the coroutine is suspended on it.
QCoro::Task<TaskSupervisor::AgentRun> playRun(std::shared_ptr<FakeRun> run)
{
    const QString prompt = run->request.prompt;
    // A request may come without an askUser callback, and calling an empty one would throw; such a
    // run goes straight to the wait.
    if (prompt.startsWith(QLatin1String("ask: ")) && run->request.askUser) {
        // mid(5) drops the five characters of "ask: ". For "ask: First?|Next?" the list is
        // "First?" and "Next?", and the second is not asked until the first has been answered.
        for (const QString &question : prompt.mid(5).split(u'|'))
            run->answers.append(co_await run->request.askUser(question));
        // A second question in the same reply, asked after a stop.
        if (run->request.cancel.isCancelled())
            run->answers.append(co_await run->request.askUser(QStringLiteral("Are you sure?")));
    }
    // Waits only when neither a result nor a stop is there yet. Awaiting the opened signal after
    // it has already been emitted would wait for a second emission that nobody makes.
    if (!run->result && !run->request.cancel.isCancelled()) {
        // A QPointer turns null when the gate is destroyed, so a cancel handler called after that
        // does nothing instead of using a dead object.
        QPointer<CancellableGate> gate = &run->gate;
        // The queued call opens the gate from the event loop of the gate's thread, after the code
        // that cancels has returned, so this coroutine does not resume in the middle of that code.
        const int handler = run->request.cancel.onCancel([gate] {
            if (gate)
                QMetaObject::invokeMethod(gate.data(), &CancellableGate::open, Qt::QueuedConnection);
        });
        co_await qCoro(&run->gate, &CancellableGate::opened);
        // The handler belongs to this one wait; removing it keeps a later cancel of the same token
        // from reaching a run that has moved on.
        run->request.cancel.removeHandler(handler);
    }
    run->ended = true;
    // A result set by finish is returned even if the token was cancelled as well; without one the
    // run reports a failure with the agent's own cancelled message.
    co_return run->result.value_or(TaskSupervisor::AgentRun{Outcome::failed(BackgroundTaskAgent::cancelledMessage), {}, {}});
}

// Builds both halves of a successful run from one text: the raw outcome and the parsed output with
// one suggested action. A title given here replaces the one the task was spawned with, as the
// weather test shows.
TaskSupervisor::AgentRun succeeded(const QString &text, std::optional<QString> title = std::nullopt)
{
    return {Outcome::succeeded(text, {}), {}, AgentOutputParser::Result{text, {QStringLiteral("Open it")}, std::move(title)}};
}

// A supervisor over its own folder, conversation store, notification centre and scripted runs.
class Harness
{
public:
    // An empty file argument means tasks.json in the harness's own folder. The store and its first
    // conversation are created before make, which hands the store to the supervisor.
    explicit Harness(std::chrono::milliseconds timeout = std::chrono::seconds(60), QString file = {})
        : path(file.isEmpty() ? dir.filePath(QStringLiteral("Brenvoll/tasks.json")) : file)
    {
        store = std::make_unique<ConversationStore>(dir.filePath(QStringLiteral("Brenvoll/conversations.json")), &clock);
        conversation = store->startNew();
        make(timeout);
    }

    // Called again by the store tests after they have written a task file, so that a new
    // supervisor loads it. The store, clock, notifications and recorded runs carry over.
    void make(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        // The old supervisor is destroyed before the new one is built, so two of them never work
        // on the same file at once.
        supervisor.reset();
        TaskSupervisor::Options options;
        options.storageUrl = path;
        options.perTaskTimeout = timeout;
        options.clock = &clock;
        // Captures the harness by address, so the supervisor must not outlive it. The run is added
        // to the list before playRun starts, because a QCoro task runs at once up to its first
        // suspension.
        options.runAgent = [this](TaskSupervisor::RunRequest request) {
            auto run = std::make_shared<FakeRun>();
            run->request = std::move(request);
            runs.append(run);
            return playRun(run);
        };
        // A task id without an entry in moves counts as zero moves. The lambda is no coroutine
        // itself: it passes the number to movesFor, whose frame holds its own int and does not
        // depend on the captures.
        options.movesLogged = [this](QString taskId) -> QCoro::Task<int> { return movesFor(moves.value(taskId)); };
        supervisor = std::make_unique<TaskSupervisor>(std::move(options));
        // The supervisor gets plain pointers here and the harness keeps ownership of the store and
        // the notification centre.
        supervisor->conversationStore = store.get();
        supervisor->notificationCenter = &notifications;
        // Reads the flag at each call, so a test can set pillVisible after the harness has been
        // built.
        supervisor->pillIsVisible = [this] { return pillVisible; };
    }

    // A separate coroutine with its argument by value, so the task it returns carries the count in
    // its own frame.
    static QCoro::Task<int> movesFor(int count) { co_return count; }

    // Requests carry the task id as upper-case text without braces, while QUuid prints lower case,
    // so the id is converted before comparing. Gives null for a task with no run yet, such as a
    // pending one.
    std::shared_ptr<FakeRun> runOf(const QUuid &taskId) const
    {
        const QString text = taskId.toString(QUuid::WithoutBraces).toUpper();
        for (const auto &run : runs) {
            if (run->request.taskId == text)
                return run;
        }
        return nullptr;
    }
    // Still returns null if the wait ends without a run, so a caller that isn't sure of the start
    // must check the pointer.
    std::shared_ptr<FakeRun> waitForRun(const QUuid &taskId)
    {
        EventLoop::runUntil([&] { return runOf(taskId) != nullptr; });
        return runOf(taskId);
    }
    // The task must be known to the supervisor, since the lookup is dereferenced. A copy is
    // returned even when the wait runs out, so callers still have to check the status or error.
    // The second condition also waits until fewer than four agents count as active.
    AgentTask waitUntilFinished(const QUuid &taskId)
    {
        EventLoop::runUntil([&] { return supervisor->task(taskId)->isFinished() && supervisor->activeAgentCount() < 4; });
        return *supervisor->task(taskId);
    }
    // Valid only while the harness's own conversation exists, since the lookup is dereferenced
    // without a check.
    QList<ChatMessage> messages() const { return store->conversation(conversation)->messages; }
    // A missing or unreadable file gives an empty array, which json::parse rejects with an
    // exception, so a save that never happened fails the test that parses it.
    QByteArray fileBytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Must stay above path: members are initialised in declaration order, and the constructor
    // derives path from this folder.
    QTemporaryDir dir;
    QString path;
    // Declared before the store and the supervisor, which both hold its address and are therefore
    // destroyed before it.
    ManualClock clock;
    std::unique_ptr<ConversationStore> store;
    QUuid conversation;
    FakeUserNotificationCenter notifications;
    bool pillVisible = false;
    // Move counts by task id text, as the movesLogged callback receives it; tasks without an entry
    // count as zero.
    QHash<QString, int> moves;
    // Runs in the order they were started, including those of supervisors that make has since
    // replaced.
    QList<std::shared_ptr<FakeRun>> runs;
    // Declared last so that it is destroyed first, while the store, clock, notification centre and
    // runs it works with still exist.
    std::unique_ptr<TaskSupervisor> supervisor;
};

// Joins the titles of the running tasks without a separator, which stays readable because the
// queue rows use one-character titles.
QString runningTitles(const TaskSupervisor &supervisor)
{
    QStringList titles;
    for (const AgentTask &task : supervisor.tasks()) {
        if (task.status == Status::Running)
            titles.append(task.title);
    }
    // Sorting makes the result independent of the order of the task list. Digits sort before
    // letters, so tasks B, 3 and 2 give "23B".
    titles.sort();
    return titles.join(QString());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT_TRUE leaves only this helper: the test is marked as failed, but its caller
// carries on. The folder is created first because the file may be written before anything else has
// made it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

// Steps: "+X" spawns task X; "-X" finishes X, "-X-Y" finishes both before either is handled.
TEST(TaskSupervisorQueue, RunsAtMostThreeNewestPendingFirst)
{
    struct Row {
        const char *name;
        QStringList steps;
        QStringList running; // after each step
    };
    // In the second row 1, 2 and 3 run while A and B wait. Finishing 1 starts B, the newer of the
    // two, which gives "23B"; finishing 2 then starts A, which gives "3AB". In the third row two
    // places come free together and both waiting tasks start, again giving "3AB".
    const Row rows[] = {
        {"four spawns", {"+A", "+B", "+C", "+D", "-A"}, {"A", "AB", "ABC", "ABC", "BCD"}},
        {"A then B", {"+1", "+2", "+3", "+A", "+B", "-1", "-2"}, {"1", "12", "123", "123", "123", "23B", "3AB"}},
        {"two finishing together", {"+1", "+2", "+3", "+A", "+B", "-1-2"}, {"1", "12", "123", "123", "123", "3AB"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Harness harness;
        QHash<QString, QUuid> ids;
        for (qsizetype i = 0; i < row.steps.size(); ++i) {
            const QString step = row.steps[i];
            // The titles are compared right after a spawn without turning the event loop, so spawn
            // itself must have decided between running and pending.
            if (step.startsWith(QLatin1Char('+'))) {
                ids.insert(step.mid(1), harness.supervisor->spawn(QStringLiteral("job ") + step.mid(1), step.mid(1)));
            } else {
                QList<QUuid> finished;
                // "-1-2" splits into an empty part, "1" and "2"; skipping empty parts drops the
                // one before the first dash.
                for (const QString &name : step.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
                    finished.append(ids.value(name));
                    harness.waitForRun(ids.value(name))->finish(succeeded(QStringLiteral("done")));
                }
                // Waiting is kept apart from finishing: a wait between the two finishes would turn
                // the event loop and could let the first be handled alone.
                for (const QUuid &id : finished)
                    harness.waitUntilFinished(id);
            }
            // Relies on each row having exactly one running entry per step.
            EXPECT_EQ(runningTitles(*harness.supervisor), row.running[i]) << "after " << step.toStdString();
        }
    }
}

TEST(TaskSupervisorQueue, TimeLimitReleasesTheQuestionAndFreesThePlace)
{
    // The limit has to be long enough for the question to be asked first and short enough for
    // every run here to reach it.
    Harness harness(std::chrono::milliseconds(100));
    harness.pillVisible = true;
    // This task and the next two take all three places, so the fourth has to wait. Only this one
    // belongs to a conversation, so only its failure is reported there.
    const QUuid asking = harness.supervisor->spawn(QStringLiteral("ask: Which folder?"), QStringLiteral("Asks"), harness.conversation);
    const QUuid second = harness.supervisor->spawn(QStringLiteral("job"), QStringLiteral("Second"));
    const QUuid third = harness.supervisor->spawn(QStringLiteral("job"), QStringLiteral("Third"));
    const QUuid waiting = harness.supervisor->spawn(QStringLiteral("job"), QStringLiteral("Waiting"));
    EXPECT_EQ(harness.supervisor->task(waiting)->status, Status::Pending);
    // The stop must come while the question is open; otherwise the release of a waiting askUser
    // would not be tested.
    ASSERT_TRUE(EventLoop::runUntil([&] { return harness.supervisor->pendingTask(harness.conversation).has_value(); }));

    const AgentTask timedOut = harness.waitUntilFinished(asking);
    EXPECT_EQ(timedOut.status, Status::Failed);
    EXPECT_EQ(timedOut.error, TaskSupervisor::timeoutError);
    // The question is cleared together with the failure, so the pill has nothing left to answer.
    EXPECT_FALSE(timedOut.pendingQuestion);
    const auto run = harness.runOf(asking);
    EXPECT_TRUE(run->ended);
    // Released with "", and the question asked after the stop answered at once.
    EXPECT_EQ(run->answers, (QStringList{QString(), QString()}));
    // The wording names five minutes although the limit here is 100 ms: the expected text does not
    // follow perTaskTimeout.
    EXPECT_EQ(harness.messages().constLast().text, QStringLiteral("Hit a snag — Took longer than 5 minutes — bailed."));

    // Stopping the first run must free its place, or the fourth task would never get a run.
    ASSERT_TRUE(harness.waitForRun(waiting));
    // Each task has its own limit: the fourth started later than the others and still ends with
    // the timeout error.
    for (const QUuid &id : {second, third, waiting})
        EXPECT_EQ(harness.waitUntilFinished(id).error, TaskSupervisor::timeoutError);
    EXPECT_EQ(harness.supervisor->activeAgentCount(), 0);
}

TEST(TaskSupervisorQueue, RunThatEndsFirstKeepsItsOwnOutcome)
{
    // 200 ms, so that the 300 ms wait further down goes past the limit after the run has already
    // ended.
    Harness harness(std::chrono::milliseconds(200));
    const QUuid id = harness.supervisor->spawn(QStringLiteral("what's the weather"), QStringLiteral("Weather"), harness.conversation);
    harness.waitForRun(id)->finish(succeeded(QStringLiteral("Sunny, 21°C."), QStringLiteral("Weather Today")));
    const AgentTask task = harness.waitUntilFinished(id);
    EXPECT_EQ(task.status, Status::Succeeded);
    EXPECT_EQ(task.result, QStringLiteral("Sunny, 21°C."));
    EXPECT_EQ(task.title, QStringLiteral("Weather Today"));
    EXPECT_EQ(task.suggestedActions, QStringList{QStringLiteral("Open it")});
    EXPECT_TRUE(task.completedAt);
    // The timer was stopped: nothing changes once the limit has passed.
    EventLoop::runFor(300);
    // Compares the whole task, so a late timer that touched the status, error or completion time
    // would show up.
    EXPECT_EQ(*harness.supervisor->task(id), task);
    ASSERT_EQ(harness.notifications.posted.size(), 1);
    // The notification uses the title the run returned, not the "Weather" given to spawn, so the
    // title has to be replaced before the notification is made.
    EXPECT_EQ(harness.notifications.posted[0].title, QStringLiteral("Lune Agent · Weather Today"));
    // One message, the result alone: a prompt about the weather brings no offer of a next folder.
    EXPECT_EQ(harness.messages().size(), 1);
}

TEST(TaskSupervisorStore, UnfinishedTasksFailOnLoadAndTheFileWaitsForTheNextSave)
{
    Harness harness;
    // One record for each case on load: running with an open question, pending, and already
    // cancelled. Only the first belongs to a conversation.
    const QByteArray fixture = R"([
  {"citedUrls": [], "id": "11111111-1111-4111-8111-111111111111", "pendingQuestion": "Which folder?",
   "prompt": "tidy", "seen": false, "startedAt": "2026-01-31T09:05:00Z", "status": "running",
   "suggestedActions": [], "title": "Running", "conversationId": "22222222-2222-4222-8222-222222222222"},
  {"citedUrls": [], "id": "33333333-3333-4333-8333-333333333333", "prompt": "later", "seen": false,
   "startedAt": "2026-01-31T09:04:00Z", "status": "pending", "suggestedActions": [], "title": "Pending"},
  {"citedUrls": [], "id": "44444444-4444-4444-8444-444444444444", "prompt": "old", "seen": true,
   "startedAt": "2026-01-30T09:00:00Z", "status": "cancelled", "suggestedActions": [], "title": "Cancelled"}
])";
    writeFile(harness.path, fixture);
    // The harness built its first supervisor before the fixture existed, so a second one is needed
    // to load it.
    harness.make();
    const QList<AgentTask> &tasks = harness.supervisor->tasks();
    ASSERT_EQ(tasks.size(), 3);
    for (int i : {0, 1}) {
        EXPECT_EQ(tasks[i].status, Status::Failed);
        EXPECT_EQ(tasks[i].error, TaskSupervisor::interruptedError);
        // The completion time of an interrupted task is the moment of loading. The comparison can
        // be exact because nothing here moves the manual clock.
        EXPECT_EQ(tasks[i].completedAt, harness.clock.now());
    }
    // The question stays in the record as history, yet pendingTask below finds nothing for its
    // conversation, because no run is waiting for the answer any more.
    EXPECT_EQ(tasks[0].pendingQuestion, QStringLiteral("Which folder?"));
    EXPECT_EQ(tasks[2].status, Status::Cancelled);
    // A task that had already ended is left as it was: no completion time is made up for it.
    EXPECT_FALSE(tasks[2].completedAt);
    EXPECT_FALSE(harness.supervisor->pendingTask(QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"))));
    // Loading changes the list in memory but must not write it, so the file still matches the
    // fixture byte for byte.
    EXPECT_EQ(harness.fileBytes(), fixture);

    // The spawn saves at once and puts the new task at the front. The fixture's records move up by
    // one, so the running one is at index 1 and the cancelled one at index 3.
    harness.supervisor->spawn(QStringLiteral("job"), QStringLiteral("New"));
    const json written = json::parse(harness.fileBytes().toStdString());
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[1]["status"], "failed");
    EXPECT_EQ(written[1]["error"], "Interrupted by app restart.");
    EXPECT_EQ(written[3]["status"], "cancelled");
}

TEST(TaskSupervisorStore, UndecodableFileIsSetAsideBeforeAnythingIsWritten)
{
    // The first is cut off in the middle of the JSON; the second parses but lacks
    // suggestedActions, so it fails when the record is decoded. Both must be treated alike.
    const QList<QByteArray> bad = {
        "[{\"id\": ",
        R"([{"citedUrls": [], "id": "11111111-1111-4111-8111-111111111111", "prompt": "p", "seen": false,
             "startedAt": "2026-01-31T09:05:00Z", "status": "succeeded", "title": "No actions"}])",
    };
    for (const QByteArray &bytes : bad) {
        Harness harness;
        writeFile(harness.path, bytes);
        // Starts after the harness was built, so that the count below covers the reload and not
        // the first load.
        LogCapture log;
        harness.make();
        EXPECT_TRUE(harness.supervisor->tasks().isEmpty());
        EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll TaskSupervisor: load failed: ")).size(), 1);
        const QStringList aside = QDir(QFileInfo(harness.path).absolutePath())
                                      .entryList({QStringLiteral("tasks.json.corrupt-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        // The name ends in eight digits, a dash and six digits. The pattern is anchored at both
        // ends, so an added suffix would fail.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^tasks\\.json\\.corrupt-\\d{8}-\\d{6}$")).match(aside[0]).hasMatch());
        QFile kept(QFileInfo(harness.path).absoluteDir().filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The file set aside keeps its exact bytes, so nothing the user had is lost even though it
        // could not be decoded.
        EXPECT_EQ(kept.readAll(), bytes);

        harness.supervisor->spawn(QStringLiteral("job"), QStringLiteral("After"));
        // One record means that the supervisor started from an empty list and that the spawn wrote
        // a new file at the old path.
        EXPECT_EQ(json::parse(harness.fileBytes().toStdString()).size(), 1u);
    }
}

TEST(TaskSupervisorStore, FileThatCannotBeOpenedIsSetAsideNotOverwritten)
{
    // Two ways in which opening fails although something is there. Treating either like a missing
    // file would let the next save replace the old data.
    enum class Kind { Folder, NoReadPermission };
    for (const Kind kind : {Kind::Folder, Kind::NoReadPermission}) {
        SCOPED_TRACE(kind == Kind::Folder ? "a folder in its place" : "no read permission");
        // The superuser reads whatever the permissions say.
        if (kind == Kind::NoReadPermission && ::geteuid() == 0)
            continue;
        Harness harness;
        const QByteArray old = R"([{"citedUrls": [], "id": "11111111-1111-4111-8111-111111111111"}])";
        if (kind == Kind::Folder) {
            ASSERT_TRUE(QDir().mkpath(harness.path));
            // A file inside the folder shows later that the folder was moved with its contents,
            // not emptied or recreated.
            writeFile(QDir(harness.path).filePath(QStringLiteral("kept")), old);
        } else {
            writeFile(harness.path, old);
            // The owner may write but not read: loading fails while a plain overwrite would still
            // succeed, which is the case that could destroy the old list.
            ASSERT_TRUE(QFile::setPermissions(harness.path, QFile::WriteOwner));
        }
        harness.make();
        EXPECT_TRUE(harness.supervisor->tasks().isEmpty());
        harness.supervisor->spawn(QStringLiteral("job"), QStringLiteral("After"));

        const QDir folder = QFileInfo(harness.path).absoluteDir();
        // AllEntries is needed because the entry set aside is a folder in the first case, and a
        // filter for files would miss it.
        const QStringList aside = folder.entryList({QStringLiteral("tasks.json.corrupt-*")}, QDir::AllEntries);
        ASSERT_EQ(aside.size(), 1);
        const QString kept = folder.filePath(aside[0]);
        if (kind == Kind::Folder) {
            EXPECT_EQ(readAll(QDir(kept).filePath(QStringLiteral("kept"))), old);
        } else {
            // The entry is expected to keep its write-only permission when it is set aside, so
            // reading must be allowed again before the contents can be compared.
            QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner);
            EXPECT_EQ(readAll(kept), old);
        }
        // The new list is written in its place.
        const json saved = json::parse(harness.fileBytes().toStdString());
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0]["title"], "After");
    }
}

TEST(TaskSupervisorStore, WritesPrettySortedWithEscapedSlashes)
{
    Harness harness;
    // Written compactly and with plain slashes, so the expected layout can only come from the
    // supervisor's own writer, which rewrites loaded records as well as new ones.
    writeFile(harness.path, R"([{"citedUrls": ["https://a.example/x"], "completedAt": "2026-01-31T09:06:00Z",
        "id": "11111111-1111-4111-8111-111111111111", "prompt": "look up a/b", "result": "Done.", "seen": false,
        "startedAt": "2026-01-31T09:05:00Z", "status": "succeeded", "suggestedActions": [], "title": "Look"}])");
    harness.make();
    const QUuid id = harness.supervisor->spawn(QStringLiteral("sort ~/Downloads"), QStringLiteral("Sort"));
    // Keys are in alphabetical order, indentation is two spaces and slashes are escaped. Empty
    // lists are written as [], while optional values that are not set, such as the new task's
    // result and completedAt, are left out. There is no newline at the end.
    const QString expected = QStringLiteral(R"([
  {
    "citedUrls": [],
    "id": "%1",
    "prompt": "sort ~\/Downloads",
    "seen": false,
    "startedAt": "%2",
    "status": "running",
    "suggestedActions": [],
    "title": "Sort"
  },
  {
    "citedUrls": [
      "https:\/\/a.example\/x"
    ],
    "completedAt": "2026-01-31T09:06:00Z",
    "id": "11111111-1111-4111-8111-111111111111",
    "prompt": "look up a\/b",
    "result": "Done.",
    "seen": false,
    "startedAt": "2026-01-31T09:05:00Z",
    "status": "succeeded",
    "suggestedActions": [],
    "title": "Look"
  }
])")
                                 .arg(id.toString(QUuid::WithoutBraces).toUpper(), harness.clock.now().toUTC().toString(Qt::ISODate));
    EXPECT_EQ(QString::fromUtf8(harness.fileBytes()), expected);
    // Neither the group nor others may read the file, since it holds the user's prompts and
    // results.
    EXPECT_EQ(QFileInfo(harness.path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// The helper the kill test starts: saves the list over and over until it is killed.
TEST(TaskSupervisorStore, HelperSavesInALoop)
{
    // The variable names the file to write and also acts as the switch: an ordinary test run does
    // not set it and skips this endless test.
    const QString path = qEnvironmentVariable("PARLUNE_TASKS_HELPER_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "started only by the kill test";
    TaskSupervisor::Options options;
    options.storageUrl = path;
    // Nobody finishes these runs, so the first three keep their places, the others stay pending,
    // and the list and its file grow with each save.
    options.runAgent = [](TaskSupervisor::RunRequest request) {
        auto run = std::make_shared<FakeRun>();
        run->request = std::move(request);
        return playRun(run);
    };
    TaskSupervisor supervisor(std::move(options));
    // Never returns to the event loop and has no end condition; the parent's kill is what stops
    // it.
    for (int n = 0;; ++n)
        supervisor.spawn(QStringLiteral("job %1 with a longer prompt / and a slash").arg(n), QStringLiteral("Task %1").arg(n));
}

TEST(TaskSupervisorStore, FileDecodesAfterAKillAtAnyMoment)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tasks.json"));
    // Each round kills the helper after a different random delay, so the rounds hit different
    // points of a save and different list sizes.
    for (int round = 0; round < 20; ++round) {
        QProcess helper;
        // Starts from a copy of this process's environment, so the helper gets the same settings
        // plus the one variable.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PARLUNE_TASKS_HELPER_FILE"), path);
        helper.setProcessEnvironment(environment);
        // Runs this same executable with a filter that selects the helper test alone.
        helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TaskSupervisorStore.HelperSavesInALoop")});
        ASSERT_TRUE(helper.waitForStarted());
        // The helper must have saved at least once before it is killed, or there would be no file
        // to check. Starting a process can be slow, hence up to 20 seconds.
        ASSERT_TRUE(EventLoop::runUntil([&] { return QFile::exists(path); }, 20000));
        // The upper bound is exclusive, so the delay is between 1 and 149 ms.
        EventLoop::runFor(int(QRandomGenerator::global()->bounded(1, 150)));
        helper.kill(); // SIGKILL
        // The file is read after the process has gone, so nothing can still be writing to it.
        helper.waitForFinished();

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        json list;
        ASSERT_NO_THROW(list = json::parse(bytes.toStdString())) << "round " << round;
        ASSERT_TRUE(list.is_array());
        // Valid JSON is not enough: each record must also decode as a task, as it would have to on
        // the next load.
        for (const json &record : list)
            ASSERT_NO_THROW(record.get<AgentTask>()) << "round " << round;
        // Removes the finished file and any leftovers, so the next round's wait for the file sees
        // its own helper's first save. The folder itself is deleted too and has to be created
        // again.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }
}

TEST(TaskSupervisorReview, OutcomeBubbleAndOffer)
{
    using Call = TaskSupervisor::RunAudit::ToolCall;
    struct ReviewRow {
        const char *name;
        QString prompt;
        QList<Call> calls; // the run's tool trace
        Outcome outcome;
        // The logged number of moves is given apart from the tool trace, so the two may differ:
        // the row with 5 moves has a single move call.
        int moves;
        QString expected; // the reviewed text, or the failure message
    };
    // Two openings for an answer with no moves behind it: this one when the text announces work to
    // come, the other when it claims finished work.
    const QString zeroNarrated = QStringLiteral("I didn't actually move any files. I narrated what I was about to do but never called the move tool.");
    const QString zeroRead = QStringLiteral("I didn't actually move any files. I read your folder but didn't perform any moves before stopping.");
    const QString closing = QStringLiteral("\n\nTry again with the same prompt — no new permissions needed.");
    // The blanks around the text are deliberate: where the claim stands, as for the weather
    // prompt, it must come back untrimmed.
    const QString claim = QStringLiteral("  Everything is moved into folders.\n");
    const QString reach = QStringLiteral("I can't reach that folder. On this computer I may use your home folder (not its hidden "
                                         "folders) and mounted drives, as far as your own permissions allow. Move the files "
                                         "somewhere I can reach, then ask me again.");
    const Call listed{QStringLiteral("list_dir"), QStringLiteral("path: /home/u/Desktop (2 entries)\n  a.png file 1KB \n  b.pdf file 2KB ")};
    const Call moveFailed{QStringLiteral("move_file"), QStringLiteral("move failed: No such file or directory")};
    const Call moved{QStringLiteral("move_file"), QStringLiteral("moved: /home/u/Downloads/a.png → /home/u/Downloads/Images/a.png")};
    // Zero moves with a list of failures, in contrast to alreadyTidy below, where zero moves
    // simply means that there was nothing to do.
    const Call organiseFailed{QStringLiteral("organise_files"),
                              QStringLiteral("Moved 0 files into 0 folders in Downloads:\n\nFailed 2 files:\n  a.png: Read-only file system")};
    const Call alreadyTidy{QStringLiteral("organise_files"), QStringLiteral("Moved 0 files into 0 folders in Downloads:\nSkipped 4 existing subfolders.")};
    // Here the folder was refused, which differs from a move that failed: an answer after a
    // refusal is passed on as it is, even one that only narrates.
    const Call moveRefused{QStringLiteral("move_file"),
                           QStringLiteral("move failed: permission denied: ~/.config/x is outside the folders the agent may use")};
    const Call organiseRefused{QStringLiteral("organise_files"),
                               QStringLiteral("couldn't read /srv/share: permission denied: /srv/share is outside the folders the agent may use")};
    // A reply is replaced when the prompt asks for files to be tidied or moved, no move was logged
    // and the text claims or announces work. "Move my PDFs into Documents" with one failed move
    // gives zeroRead, "Your Documents folder is unchanged." and the closing. A reply ending in a
    // colon becomes a partial report after 1 or 3 moves but stands after 5. "FIRST I'LL" shows
    // that case is ignored, and "remove" must not match as "move".
    const ReviewRow reviews[] = {
        // The moves were tried and none went through.
        {"desktop claim, failed move", QStringLiteral("Organise my Desktop"), {listed, moveFailed}, Outcome::succeeded(claim, {}), 0,
         zeroRead + QStringLiteral(" Your Desktop folder is unchanged.") + closing},
        {"downloads narration, failed organise", QStringLiteral("tidy the downloads"), {organiseFailed},
         Outcome::succeeded(QStringLiteral("FIRST I'LL sort by type"), {}), 0,
         zeroNarrated + QStringLiteral(" Your Downloads folder is unchanged.") + closing},
        {"no folder named", QStringLiteral("clean up my screenshots"), {moveFailed}, Outcome::succeeded(claim, {}), 0,
         zeroRead + QStringLiteral(" Your files are unchanged.") + closing},
        {"move as a word", QStringLiteral("Move my PDFs into Documents"), {moveFailed}, Outcome::succeeded(claim, {}), 0,
         zeroRead + QStringLiteral(" Your Documents folder is unchanged.") + closing},
        {"rename as a word", QStringLiteral("rename the photos"), {moveFailed}, Outcome::succeeded(claim, {}), 0,
         zeroRead + QStringLiteral(" Your files are unchanged.") + closing},
        // Work told of that no tool did.
        {"desktop claim, no tool at all", QStringLiteral("Organise my Desktop"), {}, Outcome::succeeded(claim, {}), 0,
         zeroRead + QStringLiteral(" Your Desktop folder is unchanged.") + closing},
        {"narration, no tool at all", QStringLiteral("sort my downloads"), {},
         Outcome::succeeded(QStringLiteral("Now let me sort your files:"), {}), 0,
         zeroNarrated + QStringLiteral(" Your Downloads folder is unchanged.") + closing},
        {"claim after only listing", QStringLiteral("tidy the downloads"), {listed}, Outcome::succeeded(claim, {}), 0,
         zeroRead + QStringLiteral(" Your Downloads folder is unchanged.") + closing},
        {"claim after a move without arguments", QStringLiteral("Organise my Desktop"),
         {{QStringLiteral("move_file"), QStringLiteral("missing source/destination")}}, Outcome::succeeded(claim, {}), 0,
         zeroRead + QStringLiteral(" Your Desktop folder is unchanged.") + closing},
        // Stopped mid-thought after a few moves.
        {"colon, 3 moves", QStringLiteral("tidy the downloads"), {moved, moved, moved}, Outcome::succeeded(QStringLiteral("Sorting these:"), {}), 3,
         QStringLiteral("Partial — I got 3 files moved before stopping mid-thought. Ask me again to continue.")},
        {"colon, 1 move", QStringLiteral("tidy the downloads"), {moved}, Outcome::succeeded(QStringLiteral("Sorting these:"), {}), 1,
         QStringLiteral("Partial — I got 1 file moved before stopping mid-thought. Ask me again to continue.")},
        {"colon, 5 moves", QStringLiteral("tidy the downloads"), {moved}, Outcome::succeeded(QStringLiteral("Sorting these:"), {}), 5,
         QStringLiteral("Sorting these:")},
        // Answers that stand.
        {"already tidy", QStringLiteral("Tidy my Downloads"), {alreadyTidy},
         Outcome::succeeded(QStringLiteral("Your Downloads folder is already tidy."), {}), 0, QStringLiteral("Your Downloads folder is already tidy.")},
        {"refused move, answer says so", QStringLiteral("organise ~/.config"), {moveRefused}, Outcome::succeeded(reach, {}), 0, reach},
        {"refused organise, answer says so", QStringLiteral("clean up /srv/share"), {organiseRefused}, Outcome::succeeded(reach, {}), 0, reach},
        {"refused organise, answer narrates", QStringLiteral("sort my share"), {organiseRefused},
         Outcome::succeeded(QStringLiteral("Now let me sort it:"), {}), 0, QStringLiteral("Now let me sort it:")},
        {"refusal in the answer only", QStringLiteral("tidy the downloads"), {moveFailed}, Outcome::succeeded(reach, {}), 0, reach},
        {"inbox", QStringLiteral("clean up my inbox"), {{QStringLiteral("read_unread_mail"), QStringLiteral("1. Kim: lunch?")}},
         Outcome::succeeded(QStringLiteral("Your inbox has one message from Kim."), {}), 0, QStringLiteral("Your inbox has one message from Kim.")},
        {"meeting", QStringLiteral("move my meeting to 3pm"), {{QStringLiteral("create_calendar_event"), QStringLiteral("Created: Sync")}},
         Outcome::succeeded(QStringLiteral("I'll move the sync: it is now at 3pm."), {}), 0, QStringLiteral("I'll move the sync: it is now at 3pm.")},
        {"no tool, asks which folder", QStringLiteral("Organise my files"), {},
         Outcome::succeeded(QStringLiteral("Which folder should I organise?"), {}), 0, QStringLiteral("Which folder should I organise?")},
        {"no tool, already tidy", QStringLiteral("Tidy my Desktop"), {},
         Outcome::succeeded(QStringLiteral("Your Desktop is already tidy."), {}), 0, QStringLiteral("Your Desktop is already tidy.")},
        {"weather", QStringLiteral("what's the weather"), {moveFailed}, Outcome::succeeded(claim, {}), 0, claim},
        {"remove is not move", QStringLiteral("remove the duplicate meeting"), {moveFailed}, Outcome::succeeded(claim, {}), 0, claim},
        {"failed passes", QStringLiteral("tidy the downloads"), {moveFailed}, Outcome::failed(QStringLiteral("boom")), 0, QStringLiteral("boom")},
    };
    for (const ReviewRow &row : reviews) {
        TaskSupervisor::RunAudit audit;
        audit.toolCalls = row.calls;
        const Outcome reviewed = TaskSupervisor::validateOutcome(row.outcome, audit, row.moves, row.prompt);
        // The review may change the text but must keep the kind, so a replaced answer still counts
        // as succeeded.
        EXPECT_EQ(reviewed.kind, row.outcome.kind) << row.name;
        // A failed outcome carries its words in message and a succeeded one in text, so the field
        // to compare depends on the kind.
        EXPECT_EQ(reviewed.kind == Outcome::Kind::failed ? reviewed.message : reviewed.text, row.expected) << row.name;
    }
    // A timeout passes through although the prompt asks for tidying and no move was made.
    const Outcome timeout = TaskSupervisor::validateOutcome(Outcome::timeout(), {}, 0, QStringLiteral("tidy"));
    EXPECT_EQ(timeout.kind, Outcome::Kind::timeout);

    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2d3e-0000-4000-8000-00000000000a"));
    // The id is written in lower case above, but the marker must carry it in upper case.
    const QString marker = QStringLiteral(" [[TASK:6F1C2D3E-0000-4000-8000-00000000000A]]");
    // 279 letters and a full stop make 280 characters, the longest text here that still goes out
    // whole.
    const QString exactly280 = QString(279, QLatin1Char('a')) + QLatin1Char('.');
    const QString noStop = QString(150, QLatin1Char('w'));
    // The third text has 298 characters, so it is cut at its first full stop, the one inside
    // "report.pdf", leaving "Sorted report." The fourth is short but has a second paragraph, so
    // its first sentence is kept. The fifth has no stop: 140 of its 150 letters remain, followed
    // by an ellipsis.
    const TextCase bubbles[] = {
        {QStringLiteral("  Moved 12 files.\n"), QStringLiteral("Moved 12 files.") + marker},
        {exactly280, exactly280 + marker},
        {QStringLiteral("Sorted report.pdf and more. ") + QString(270, QLatin1Char('x')), QStringLiteral("Done — Sorted report.") + marker},
        {QStringLiteral("Moved the files!\n\nDetails follow"), QStringLiteral("Done — Moved the files!") + marker},
        {noStop + QStringLiteral("\n\nmore"), QStringLiteral("Done — ") + QString(140, QLatin1Char('w')) + QStringLiteral("…") + marker},
    };
    expectEachCase([&](const QString &text) { return TaskSupervisor::chatBubbleForResult(text, QStringLiteral("T"), id); }, bubbles);

    struct OfferRow {
        QString prompt;
        std::optional<QString> offer;
    };
    const QString documentsOffer = QStringLiteral("I noticed your Documents folder could use the same once-over — want me to do that next?");
    const QString downloadsOffer = QStringLiteral("Your Downloads folder looks busy too — want me to tidy that next?");
    // Downloads leads to an offer for Documents, also when the desktop is named with it; the
    // desktop alone leads to Downloads. "sort my downloads" brings no offer, although the outcome
    // check above does treat it as a request to tidy.
    const OfferRow offers[] = {
        {QStringLiteral("Clean up my Downloads"), documentsOffer},
        {QStringLiteral("tidy the desktop and the downloads"), documentsOffer},
        {QStringLiteral("organise my Desktop"), downloadsOffer},
        {QStringLiteral("sort my downloads"), std::nullopt},
        {QStringLiteral("what's on my desktop"), std::nullopt},
    };
    for (const OfferRow &row : offers) {
        AgentTask task = AgentTask::make(QStringLiteral("T"), row.prompt, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(TaskSupervisor::nextStepSuggestion(task), row.offer) << row.prompt.toStdString();
    }
}

TEST(TaskSupervisorReview, ChatReportByStatus)
{
    Harness harness;
    struct Row {
        const char *name;
        Status status;
        std::optional<QString> result;
        std::optional<QString> error;
        QString prompt;
        QStringList messages;
    };
    // %1 stands for the id of the task, which isn't known until the task is made. An empty result
    // writes no bubble of its own, yet the offer still follows, and a failure without an error
    // gets a fixed text.
    const Row rows[] = {
        {"result and offer", Status::Succeeded, QStringLiteral("Moved 4 files."), std::nullopt, QStringLiteral("tidy my downloads"),
         {QStringLiteral("Moved 4 files. [[TASK:%1]]"), QStringLiteral("I noticed your Documents folder could use the same once-over — want me to do that next?")}},
        {"empty result, desktop", Status::Succeeded, QString(), std::nullopt, QStringLiteral("tidy the desktop"),
         {QStringLiteral("Your Downloads folder looks busy too — want me to tidy that next?")}},
        {"failed without error", Status::Failed, std::nullopt, std::nullopt, QStringLiteral("x"), {QStringLiteral("Hit a snag — I had to bail on this one.")}},
        {"cancelled", Status::Cancelled, std::nullopt, QStringLiteral("stopped"), QStringLiteral("x"), {QStringLiteral("Hit a snag — stopped")}},
        {"running", Status::Running, std::nullopt, std::nullopt, QStringLiteral("x"), {}},
    };
    for (const Row &row : rows) {
        AgentTask task = AgentTask::make(QStringLiteral("T"), row.prompt, harness.conversation, std::nullopt, harness.clock.now());
        task.status = row.status;
        task.result = row.result;
        task.error = row.error;
        // The rows share one conversation, so each looks only at the messages added after this
        // count.
        const qsizetype before = harness.messages().size();
        harness.supervisor->postCompletionToChat(task);
        QStringList written;
        for (const ChatMessage &message : harness.messages().mid(before)) {
            EXPECT_EQ(message.role, ChatMessage::Role::Assistant);
            written.append(message.text);
        }
        QStringList expected;
        // The id is filled in only where the marker is, because QString::arg on a text without a
        // place marker prints a warning.
        for (const QString &text : row.messages)
            expected.append(text.contains(QLatin1String("%1")) ? text.arg(task.idText()) : text);
        EXPECT_EQ(written, expected) << row.name;
    }
    // A deleted conversation: nothing is written and nothing fails.
    const QUuid deleted = harness.store->startNew();
    // Switches back first, so that the conversation deleted next is not the current one.
    harness.store->switchTo(harness.conversation);
    harness.store->deleteConversation(deleted);
    // The list in memory and the stored bytes are both recorded, so a write that changed only one
    // of them would be noticed too.
    const QList<Conversation> before = harness.store->conversations();
    const QByteArray storedBefore = readAll(harness.dir.filePath(QStringLiteral("Brenvoll/conversations.json")));
    // The succeeded task would normally write a result and an offer, as its prompt names the
    // desktop, so both of those messages and the failure text are covered.
    for (const Status status : {Status::Failed, Status::Succeeded}) {
        AgentTask orphan = AgentTask::make(QStringLiteral("T"), QStringLiteral("tidy my desktop"), deleted, std::nullopt, harness.clock.now());
        orphan.status = status;
        orphan.result = QStringLiteral("Moved 3 files.");
        harness.supervisor->postCompletionToChat(orphan);
    }
    EXPECT_EQ(harness.store->conversations(), before);
    EXPECT_FALSE(harness.store->conversation(deleted).has_value());
    EXPECT_EQ(readAll(harness.dir.filePath(QStringLiteral("Brenvoll/conversations.json"))), storedBefore);
}

TEST(TaskSupervisorQuestions, PillShownOrHidden)
{
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "pill shown" : "pill hidden");
        Harness harness;
        harness.pillVisible = visible;
        const QUuid id = harness.supervisor->spawn(QStringLiteral("ask: Which draft should I send?"), QStringLiteral("Draft"), harness.conversation);
        ASSERT_TRUE(EventLoop::runUntil([&] { return harness.supervisor->pendingTask(harness.conversation).has_value(); }));
        EXPECT_EQ(harness.supervisor->task(id)->pendingQuestion, QStringLiteral("Which draft should I send?"));
        // The question is saved while the task is still waiting, not just kept in memory.
        EXPECT_TRUE(json::parse(harness.fileBytes().toStdString())[0].contains("pendingQuestion"));
        ASSERT_EQ(harness.messages().size(), 1);
        EXPECT_EQ(harness.messages()[0].role, ChatMessage::Role::Assistant);
        EXPECT_EQ(harness.messages()[0].text, QStringLiteral("Which draft should I send?"));
        if (visible) {
            EXPECT_TRUE(harness.notifications.posted.isEmpty());
        } else {
            ASSERT_EQ(harness.notifications.posted.size(), 1);
            const auto &posted = harness.notifications.posted[0];
            const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
            // Built from the task id alone, so a later question of the same task uses the same
            // identifier.
            EXPECT_EQ(posted.identifier, QStringLiteral("ask-") + idText);
            EXPECT_EQ(posted.title, QStringLiteral("Lune Agent"));
            EXPECT_EQ(posted.body, QStringLiteral("Which draft should I send?"));
            EXPECT_EQ(posted.categoryIdentifier, TaskSupervisor::askCategoryIdentifier);
            // The question's id is new each time, so the test can check only its form: a valid
            // UUID in upper case.
            const QString questionId = posted.userInfo.value(TaskSupervisor::questionIdUserInfoKey).toString();
            EXPECT_FALSE(QUuid::fromString(questionId).isNull());
            EXPECT_EQ(questionId, questionId.toUpper());
            // Compares the whole map, so a key that is added or missing fails the test.
            EXPECT_EQ(posted.userInfo, (QVariantMap{{QStringLiteral("taskId"), idText},
                                                    {QStringLiteral("kind"), QStringLiteral("ask")},
                                                    {QStringLiteral("questionId"), questionId}}));
        }
        // From the pill: it adds the message itself, then answers.
        harness.store->appendTo(harness.conversation, ChatMessage::make(ChatMessage::Role::User, QStringLiteral("The blue one"), harness.clock.now()));
        // The last chat message is already this reply, so respond must not add it again: the
        // conversation stays at two messages, the question and one answer.
        harness.supervisor->respond(id, QStringLiteral("The blue one"));
        // The question is cleared before respond returns, whereas the run receives its answer
        // later, through the event loop.
        EXPECT_FALSE(harness.supervisor->task(id)->pendingQuestion);
        EXPECT_FALSE(harness.supervisor->pendingTask(harness.conversation));
        const auto run = harness.runOf(id);
        ASSERT_TRUE(EventLoop::runUntil([&] { return !run->answers.isEmpty(); }));
        EXPECT_EQ(run->answers, QStringList{QStringLiteral("The blue one")});
        EXPECT_EQ(harness.messages().size(), 2);
        run->finish(succeeded(QStringLiteral("Sent the blue draft.")));
        harness.waitUntilFinished(id);
    }
}

// A question answered in the pill takes its notification back; a reply typed into it later must
// not answer the question the task asks next.
TEST(TaskSupervisorQuestions, ANotificationReplyAnswersOnlyTheQuestionItAsked)
{
    // pillVisible stays false, so each of the two questions also posts a notification.
    Harness harness;
    const QUuid id = harness.supervisor->spawn(QStringLiteral("ask: Which draft should I send?|Send it with the attachment to "
                                                              "someone@elsewhere.example?"),
                                               QStringLiteral("Draft"), harness.conversation);
    const QString identifier = QStringLiteral("ask-") + id.toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(EventLoop::runUntil([&] { return harness.notifications.posted.size() == 1; }));
    const auto questionOf = [&](qsizetype index) {
        return QUuid::fromString(harness.notifications.posted[index].userInfo.value(TaskSupervisor::questionIdUserInfoKey).toString());
    };
    const QUuid first = questionOf(0);
    EXPECT_TRUE(harness.notifications.withdrawn.isEmpty());

    harness.supervisor->respond(id, QStringLiteral("the blue one"));
    // The notification is withdrawn within respond itself, before the run has gone on to its next
    // question.
    EXPECT_EQ(harness.notifications.withdrawn, QStringList{identifier});
    ASSERT_TRUE(EventLoop::runUntil([&] { return harness.notifications.posted.size() == 2; }));
    const QUuid next = questionOf(1);
    // Both notifications share one identifier, so the question id is what tells a reply to the
    // first from a reply to the second.
    EXPECT_NE(first, next);

    LogCapture log;
    // "yes" was meant for the first question. It must be logged and dropped, leaving the second
    // question open and the run's answers unchanged.
    harness.supervisor->respondToQuestion(id, first, QStringLiteral("yes"));
    EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll TaskSupervisor: respond: a reply to question ")).size(), 1);
    EXPECT_EQ(harness.supervisor->task(id)->pendingQuestion, QStringLiteral("Send it with the attachment to someone@elsewhere.example?"));
    const auto run = harness.runOf(id);
    EXPECT_EQ(run->answers, QStringList{QStringLiteral("the blue one")});

    harness.supervisor->respondToQuestion(id, next, QStringLiteral("no"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return run->answers.size() == 2; }));
    EXPECT_EQ(run->answers, (QStringList{QStringLiteral("the blue one"), QStringLiteral("no")}));
    // The same identifier appears twice, once for each question that was answered.
    EXPECT_EQ(harness.notifications.withdrawn, (QStringList{identifier, identifier}));
    run->finish(succeeded(QStringLiteral("Not sent.")));
    harness.waitUntilFinished(id);
}

TEST(TaskSupervisorQuestions, ReplyFromTheNotificationIsAddedToTheChat)
{
    Harness harness;
    const QUuid id = harness.supervisor->spawn(QStringLiteral("ask: Which folder?"), QStringLiteral("Q"), harness.conversation);
    ASSERT_TRUE(EventLoop::runUntil([&] { return harness.supervisor->pendingTask(harness.conversation).has_value(); }));
    harness.supervisor->respond(id, QString()); // an empty reply is still an answer
    const auto run = harness.runOf(id);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !run->answers.isEmpty(); }));
    EXPECT_EQ(run->answers, QStringList{QString()});
    // No user message was in the chat before this reply, so respond adds one itself, even though
    // its text is empty.
    ASSERT_EQ(harness.messages().size(), 2);
    EXPECT_EQ(harness.messages()[1].role, ChatMessage::Role::User);
    EXPECT_EQ(harness.messages()[1].text, QString());

    run->finish(succeeded(QStringLiteral("Done.")));
    harness.waitUntilFinished(id);
    const qsizetype messages = harness.messages().size();
    LogCapture log;
    // The task has finished and nothing waits for an answer: the reply is logged with the task id
    // and not added to the chat.
    harness.supervisor->respond(id, QStringLiteral("late"));
    EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll TaskSupervisor: respond: no pending continuation for task=")),
              QStringList{QStringLiteral("Brenvoll TaskSupervisor: respond: no pending continuation for task=") + id.toString(QUuid::WithoutBraces).toUpper()});
    EXPECT_EQ(harness.messages().size(), messages);
}

TEST(TaskSupervisorQuestions, TwoWaitingTasksInOneConversationGiveTheNewer)
{
    Harness harness;
    harness.pillVisible = true;
    harness.supervisor->spawn(QStringLiteral("ask: First?"), QStringLiteral("Older"), harness.conversation);
    const QUuid newer = harness.supervisor->spawn(QStringLiteral("ask: Second?"), QStringLiteral("Newer"), harness.conversation);
    // Waits until both questions are open; with just one of them open, the choice between the two
    // would not be tested.
    ASSERT_TRUE(EventLoop::runUntil([&] {
        return std::count_if(harness.supervisor->tasks().cbegin(), harness.supervisor->tasks().cend(),
                             [](const AgentTask &t) { return t.pendingQuestion.has_value(); }) == 2;
    }));
    EXPECT_EQ(harness.supervisor->pendingTask(harness.conversation)->id, newer);
    // A conversation that no task belongs to gives nothing, rather than a waiting task from
    // elsewhere.
    EXPECT_FALSE(harness.supervisor->pendingTask(QUuid::createUuid()));
}

TEST(TaskSupervisorQuestions, PermissionIsAskedOncePerProcess)
{
    Harness harness;
    // Makes the request fail, so the test also shows that a refusal is logged and does not lead to
    // another request at the next spawn.
    harness.notifications.authorizationError = QStringLiteral("refused");
    LogCapture log;
    for (int i = 0; i < 10; ++i)
        harness.supervisor->spawn(QStringLiteral("job"), QStringLiteral("T"));
    EventLoop::runUntil([&] { return harness.notifications.authorizationRequests > 0; });
    // Gives any further requests time to arrive before they are counted; the wait above ends at
    // the first one.
    EventLoop::runFor(50);
    EXPECT_EQ(harness.notifications.authorizationRequests, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll TaskSupervisor: notification auth failed: refused")));
}

TEST(TaskSupervisorQuestions, CompletionNotifications)
{
    Harness harness;
    AgentTask done = AgentTask::make(QStringLiteral("Report"), QStringLiteral("x"), std::nullopt, std::nullopt, harness.clock.now());
    done.status = Status::Succeeded;
    done.result = QString(300, QLatin1Char('r'));
    // Copies the long result too, so the "Unknown error" expected below shows that a failed task
    // without an error does not fall back on its result.
    AgentTask snag = done;
    snag.status = Status::Failed;
    // A task that has not ended must post nothing, which is why two notifications are expected
    // from three calls.
    AgentTask pending = done;
    pending.status = Status::Pending;
    harness.supervisor->fireCompletionNotification(done);
    harness.supervisor->fireCompletionNotification(snag);
    harness.supervisor->fireCompletionNotification(pending);
    ASSERT_EQ(harness.notifications.posted.size(), 2);
    EXPECT_EQ(harness.notifications.posted[0].title, QStringLiteral("Lune Agent · Report"));
    // The 300-character result is cut to 140 for the notification, with no ellipsis.
    EXPECT_EQ(harness.notifications.posted[0].body, QString(140, QLatin1Char('r')));
    // The bare task id, without the "ask-" prefix of a question, so a completion does not replace
    // a question's notification.
    EXPECT_EQ(harness.notifications.posted[0].identifier, done.idText());
    EXPECT_EQ(harness.notifications.posted[0].userInfo.value(QStringLiteral("kind")), QStringLiteral("completion"));
    EXPECT_EQ(harness.notifications.posted[1].title, QStringLiteral("Lune Agent hit a snag · Report"));
    EXPECT_EQ(harness.notifications.posted[1].body, QStringLiteral("Unknown error"));

    harness.notifications.addError = QStringLiteral("no server");
    LogCapture log;
    harness.supervisor->fireCompletionNotification(done);
    // Posting reports its failure later, so the log line is waited for instead of being checked at
    // once.
    EXPECT_TRUE(EventLoop::runUntil([&] { return log.contains(QStringLiteral("Brenvoll TaskSupervisor: notification post failed: no server")); }));
}

TEST(TaskSupervisorLog, ASpawnLogsTheIdAndTheTitlesLengthOnly)
{
    Harness harness;
    LogCapture log;
    const QUuid id = harness.supervisor->spawn(QStringLiteral("Email my doctor about the biopsy results"),
                                               QStringLiteral("Biopsy results"));
    const QString idText = harness.supervisor->task(id)->idText();
    // "Biopsy results" has 14 characters; the length and the id are enough to follow a task
    // without putting its title in the log.
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll TaskSupervisor: spawned task=") + idText + QStringLiteral(" title length=14")))
        << log.lines().join(u'\n').toStdString();
    // Leaving out the first letter matches both "Biopsy" in the title and "biopsy" in the prompt,
    // so neither may appear in any captured line.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("iopsy"))) << line.toStdString();
}
