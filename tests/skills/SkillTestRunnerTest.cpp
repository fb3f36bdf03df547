/*
 * Runs SkillTestRunner over four small skills and checks the results, tasks and log lines it
 * leaves. Without a key the runner hands its prompts to the TaskSupervisor and learns the outcomes
 * by polling; with a key it starts the fake codex program for one prompt after another. Polling
 * and the time limit move only by hand, through scheduler and clock, while coroutines and
 * processes finish on the event loop. So a test first waits with runUntil for the work to end and
 * then advances the scheduler to let the runner see it.
 */
#include "agent/TaskSupervisor.h"
#include "skills/SkillLoader.h"
#include "skills/SkillTestRunner.h"
#include "support/EventLoop.h"
#include "support/FakeProgramDir.h"
#include "support/FileBytes.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "tools/CodexAgent.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kind = SkillTestRunner::Outcome::Kind;
using Outcome = SkillTestRunner::Outcome;


// A run that ends only when the test lets it.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Wakes a coroutine that is already waiting in waitFor. The signal is not remembered, so a
    // wait begun after this call needs another one.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Finished as soon as it is called, since it awaits nothing. The run is taken by value so that the
// coroutine holds its own copy.
QCoro::Task<TaskSupervisor::AgentRun> answer(TaskSupervisor::AgentRun run)
{
    co_return run;
}

QCoro::Task<TaskSupervisor::AgentRun> waitFor(QPointer<Gate> gate)
{
    // The QPointer is null once the gate has been deleted; the run then ends at once rather than
    // waiting on an object that is gone.
    if (gate)
        co_await qCoro(gate.data(), &Gate::opened);
    co_return TaskSupervisor::AgentRun{BackgroundTaskAgent::Outcome::failed(QStringLiteral("released")), {}, {}};
}

// Three built-in skills and one of the user's own, in a folder of their own; a fake coding agent
// that answers the PDF prompt and fails the memo prompt.
class SkillTestRunnerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const QString root = dir.filePath(QStringLiteral("Skills"));
        ASSERT_TRUE(writeAllMakingFolders(root + QStringLiteral("/pdf/SKILL.md"), "---\ndescription: pdf\n---\n"));
        ASSERT_TRUE(writeAllMakingFolders(root + QStringLiteral("/doc/SKILL.md"), "---\ndescription: doc\n---\n"));
        ASSERT_TRUE(writeAllMakingFolders(root + QStringLiteral("/spreadsheet/SKILL.md"), "---\ndescription: sheets\n---\n"));
        ASSERT_TRUE(writeAllMakingFolders(root + QStringLiteral("/mine/SKILL.md"), "---\nname: My Own\n---\n"));
        // Built after the files are written, because the loader takes its list of skills when it
        // is constructed.
        loader = std::make_unique<SkillLoader>(SkillLoader::Options{root, {}});

        // The loop leaves the program's last argument, the prompt, in $last, and each call appends
        // it to the "prompts" file as one line. The spaces around "a summary" are there to show
        // trimming in the log. A prompt that matches neither pattern, such as the spreadsheet one,
        // prints nothing and exits with 0, which counts as a pass.
        codexPath = bin.add(QStringLiteral("codex"), R"(for a; do last="$a"; done
printf '%s\n' "$last" >> ")" + bin.file(QStringLiteral("prompts")).toUtf8() + R"("
case "$last" in
  *PDF*) echo "  a summary  " ;;
  *memo*) echo "quota exceeded" >&2; exit 3 ;;
esac)");
        qputenv("PARLUNE_CODEX_PATH", codexPath.toLocal8Bit());
    }
    void TearDown() override
    {
        // Agents still held by a gate would keep activeAgentCount above zero, so the gates open
        // before the wait. The supervisor then has no running agent left when the fixture is
        // destroyed.
        for (Gate *gate : gates)
            gate->open();
        EventLoop::runUntil([this] { return !supervisor || supervisor->activeAgentCount() == 0; });
        qunsetenv("PARLUNE_CODEX_PATH");
    }

    // The agent route: the PDF task succeeds, the memo fails, the spreadsheet never ends.
    void makeSupervisor()
    {
        TaskSupervisor::Options options;
        options.storageUrl = dir.filePath(QStringLiteral("Brenvoll/tasks.json"));
        // Far longer than the test lasts, so that a timeout seen there comes from the runner's own
        // watch limit and not from the supervisor.
        options.perTaskTimeout = std::chrono::hours(1);
        options.runAgent = [this](TaskSupervisor::RunRequest request) {
            if (request.prompt.contains(QStringLiteral("PDF")))
                return answer({BackgroundTaskAgent::Outcome::succeeded(QStringLiteral("done"), {}), {}, std::nullopt});
            if (request.prompt.contains(QStringLiteral("memo")))
                return answer({BackgroundTaskAgent::Outcome::failed(QStringLiteral("boom")), {}, std::nullopt});
            // The gate goes into the list before the wait starts, so TearDown can reach each one
            // that holds an agent.
            gates.append(new Gate);
            return waitFor(gates.last());
        };
        options.movesLogged = [](QString) -> QCoro::Task<int> { co_return 0; };
        supervisor = std::make_unique<TaskSupervisor>(std::move(options));
    }

    // Takes the supervisor as it is now: call makeSupervisor first for the agent route, or the
    // pointer is null. Each call replaces codex, which leaves the pointer in an earlier Services
    // dangling, so call it once per test. The same key answers both the agent and the runner's own
    // lookup.
    SkillTestRunner::Services services(std::optional<QString> key)
    {
        codex = std::make_unique<CodexAgent>([key](const QString &) { return key; });
        return {loader.get(), supervisor.get(), codex.get(), [key](const QString &) { return key; }, &scheduler, &clock};
    }

    // Null if the run has no result for that id. The tests dereference it directly, so they ask
    // only for skills that SetUp wrote.
    const SkillTestRunner::Result *result(const SkillTestRunner &runner, const QString &id)
    {
        for (const auto &r : runner.results()) {
            if (r.skillId == id)
                return &r;
        }
        return nullptr;
    }

    // Declared first and therefore destroyed last, after the loader and supervisor whose files lie
    // in it.
    QTemporaryDir dir;
    FakeProgramDir bin;
    QString codexPath;
    std::unique_ptr<SkillLoader> loader;
    std::unique_ptr<TaskSupervisor> supervisor;
    std::unique_ptr<CodexAgent> codex;
    QList<Gate *> gates;
    ManualScheduler scheduler;
    ManualClock clock;
};

} // namespace

TEST_F(SkillTestRunnerTest, AgentRouteWatchesTheTasksUntilTheRunsTimeIsUp)
{
    makeSupervisor();
    // The program is there but its key is not: the prompts become agent tasks.
    SkillTestRunner runner(services(std::nullopt));
    LogCapture log;
    runner.runAll();
    EXPECT_TRUE(runner.isRunning());
    ASSERT_TRUE(EventLoop::runUntil([&] { return !runner.results().isEmpty(); }));
    runner.runAll(); // ignored while running
    EXPECT_TRUE(log.contains(QStringLiteral("starting full test run — useCodex=0")));
    // Three and not six: the second runAll added no tasks, and "mine", which has no sample prompt,
    // never had one.
    EXPECT_EQ(supervisor->tasks().size(), 3);

    QStringList order;
    for (const auto &r : runner.results())
        order.append(r.skillId);
    // Results follow the ids in alphabetical order, although SetUp writes pdf first.
    EXPECT_EQ(order, (QStringList{QStringLiteral("doc"), QStringLiteral("mine"), QStringLiteral("pdf"), QStringLiteral("spreadsheet")}));
    const auto *mine = result(runner, QStringLiteral("mine"));
    EXPECT_EQ(mine->friendlyName, QStringLiteral("My Own"));
    EXPECT_EQ(mine->outcome, Outcome::skipped(QStringLiteral("No sample prompt configured")));
    EXPECT_EQ(mine->samplePrompt, std::nullopt);
    EXPECT_EQ(mine->taskId, std::nullopt);
    EXPECT_EQ(mine->finishedAt, clock.now());

    const auto *pdf = result(runner, QStringLiteral("pdf"));
    ASSERT_TRUE(pdf->taskId);
    const std::optional<AgentTask> pdfTask = supervisor->task(*pdf->taskId);
    ASSERT_TRUE(pdfTask);
    EXPECT_EQ(pdfTask->title, QStringLiteral("[Test] PDF tools"));
    EXPECT_EQ(pdfTask->prompt, QStringLiteral("Read the latest PDF in my Downloads folder and give me a one-paragraph summary."));
    EXPECT_EQ(pdf->outcome.kind, Kind::running);

    // Outcomes arrive at the next poll, with the tasks' own completion times.
    ASSERT_TRUE(EventLoop::runUntil([&] {
        return supervisor->task(*pdf->taskId)->isFinished() && supervisor->task(*result(runner, QStringLiteral("doc"))->taskId)->isFinished();
    }));
    // The task has finished, yet the runner still shows it as running, because only a poll copies
    // a task's outcome into the results.
    EXPECT_EQ(result(runner, QStringLiteral("pdf"))->outcome.kind, Kind::running);
    scheduler.advance(SkillTestRunner::pollIntervalMs);
    EXPECT_EQ(result(runner, QStringLiteral("pdf"))->outcome, Outcome::passed());
    EXPECT_EQ(result(runner, QStringLiteral("pdf"))->finishedAt, supervisor->task(*pdf->taskId)->completedAt);
    EXPECT_EQ(result(runner, QStringLiteral("doc"))->outcome, Outcome::failed(QStringLiteral("boom")));
    EXPECT_EQ(result(runner, QStringLiteral("spreadsheet"))->outcome.kind, Kind::running);
    // One unfinished task, the spreadsheet, is enough to keep the whole run open.
    EXPECT_TRUE(runner.isRunning());

    // One millisecond past the limit. The clock has to move before the scheduler, since the poll
    // that the scheduler fires is what compares the time.
    clock.advanceMs(SkillTestRunner::watchLimitMs + 1);
    scheduler.advance(SkillTestRunner::pollIntervalMs);
    EXPECT_EQ(result(runner, QStringLiteral("spreadsheet"))->outcome, Outcome::timedOut());
    // A task that timed out has no completion time of its own, so the time of the poll stands in.
    EXPECT_EQ(result(runner, QStringLiteral("spreadsheet"))->finishedAt, clock.now());
    EXPECT_FALSE(runner.isRunning());
    // The skipped, failed and timed-out skills count towards the 4 but not towards the 1.
    EXPECT_TRUE(log.contains(QStringLiteral("test run complete — 1 passed / 4 total")));
    // A finished run must not leave another poll queued.
    EXPECT_FALSE(scheduler.hasPending());
}

TEST_F(SkillTestRunnerTest, CodingAgentRouteRunsThePromptsOneAfterAnother)
{
    // makeSupervisor was not called, so the supervisor is null here and the prompts can only go to
    // the program.
    SkillTestRunner runner(services(QStringLiteral("sk-test")));
    LogCapture log;
    runner.runAll();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !runner.isRunning(); }, 20000));
    EXPECT_TRUE(log.contains(QStringLiteral("starting full test run — useCodex=1")));
    EXPECT_EQ(result(runner, QStringLiteral("pdf"))->outcome, Outcome::passed());
    EXPECT_TRUE(log.contains(QStringLiteral("codex passed pdf: a summary")));
    // The exit code and the error output are joined without trimming; the final newline is the one
    // echo printed.
    EXPECT_EQ(result(runner, QStringLiteral("doc"))->outcome, Outcome::failed(QStringLiteral("codex exit=3: quota exceeded\n")));
    EXPECT_EQ(result(runner, QStringLiteral("doc"))->taskId, std::nullopt);
    EXPECT_TRUE(result(runner, QStringLiteral("doc"))->finishedAt.has_value());
    EXPECT_EQ(result(runner, QStringLiteral("mine"))->outcome.kind, Kind::skipped);
    // Every built-in prompt went to the program, in the loader's order; the user's skill did not.
    QFile prompts(bin.file(QStringLiteral("prompts")));
    ASSERT_TRUE(prompts.open(QIODevice::ReadOnly));
    // Each call appended its line, so the order in the file is the order of the runs.
    // SkipEmptyParts drops the empty piece after the last newline.
    EXPECT_EQ(QString::fromUtf8(prompts.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("Write a short product update memo about shipping the new dashboard."),
                           QStringLiteral("Read the latest PDF in my Downloads folder and give me a one-paragraph summary."),
                           QStringLiteral("Look at the most recent CSV in my Downloads — what's the total of column B?")}));
}

TEST_F(SkillTestRunnerTest, NoSkillsEndsAtOnce)
{
    makeSupervisor();
    // The folder is never created and there are no bundled candidates, so the loader finds
    // nothing. It is declared before the runner, which keeps a plain pointer to it, and so
    // outlives it.
    SkillLoader empty({dir.filePath(QStringLiteral("none")), {}});
    SkillTestRunner::Services s = services(std::nullopt);
    s.loader = &empty;
    SkillTestRunner runner(s);
    LogCapture log;
    runner.runAll();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !runner.isRunning(); }));
    EXPECT_TRUE(runner.results().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("test run complete — 0 passed / 0 total")));
}

#include "SkillTestRunnerTest.moc"
