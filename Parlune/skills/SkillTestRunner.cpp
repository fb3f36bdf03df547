/*
 * Builds one result row for each loaded skill and brings the runnable rows to an end by one of two
 * routes. On the Codex route a coroutine runs the prompts one at a time and writes each outcome
 * back by index. On the agent route buildResults() spawns all tasks up front, and a timer loop of
 * watchStep() and poll() copies their states into the rows. Both routes need the rows to keep
 * their positions during a run, which m_running ensures by turning away a second runAll().
 */
#include "skills/SkillTestRunner.h"

#include "agent/TaskSupervisor.h"
#include "app/AppBundleConfiguration.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "skills/SkillCatalog.h"
#include "skills/SkillLoader.h"
#include "tools/CodexAgent.h"

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcSkillTestRunner, "SkillTestRunner")

SkillTestRunner &SkillTestRunner::shared()
{
    static SkillTestRunner *instance = new SkillTestRunner(Services{});
    return *instance;
}

// m_scheduler and m_clock are bound here for good and read from m_services, not from the
// moved-from parameter, so m_services must stay declared before them. The loader, supervisor and
// Codex agent are instead resolved at each use.
SkillTestRunner::SkillTestRunner(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_scheduler(m_services.scheduler ? *m_services.scheduler : Scheduler::real())
    , m_clock(m_services.clock ? *m_services.clock : Clock::system())
{
    if (!m_services.secret)
        m_services.secret = [](const QString &name) { return AppBundleConfiguration::secret(name); };
}

SkillLoader &SkillTestRunner::loader() const
{
    return m_services.loader ? *m_services.loader : SkillLoader::shared();
}

TaskSupervisor &SkillTestRunner::supervisor() const
{
    return m_services.supervisor ? *m_services.supervisor : TaskSupervisor::shared();
}

const CodexAgent &SkillTestRunner::codex() const
{
    return m_services.codex ? *m_services.codex : CodexAgent::shared();
}

void SkillTestRunner::runAll()
{
    if (m_running)
        return;
    // Set before start(), which runs synchronously up to its first suspension, so a listener to
    // resultsChanged already sees a run in progress.
    setRunning(true);
    start(QPointer(this));
}

// Static and given a QPointer because the coroutine can outlive the runner; after a suspension,
// self tells whether the runner still exists.
QCoro::Task<void> SkillTestRunner::start(QPointer<SkillTestRunner> self)
{
    const std::optional<QString> binary = self->codex().findCodexBinary();
    const std::optional<QString> key = self->m_services.secret(QStringLiteral("OPENAI_API_KEY"));
    // A key that is present but empty counts as none and selects the agent route.
    const bool useCodex = binary.has_value() && key.has_value() && !key->isEmpty();
    Log::line(lcSkillTestRunner(), QStringLiteral("starting full test run — useCodex=%1").arg(useCodex ? 1 : 0));
    self->buildResults(useCodex);
    if (useCodex) {
        co_await runCodexSerially(self);
    } else {
        // The limit counts from here, after all tasks have been spawned, and on the monotonic
        // clock, so a change of the system time does not shift it.
        self->m_watchStartedMs = self->m_clock.monotonicMs();
        self->watchStep();
    }
}

// A skill without a catalogue entry gets a row that is already finished as skipped. The others
// start as running, even on the Codex route, where they still wait their turn and have no task id.
void SkillTestRunner::buildResults(bool useCodex)
{
    QList<Result> results;
    for (const Skill &skill : loader().skills()) {
        const std::optional<SkillCatalog::Entry> entry = SkillCatalog::entry(skill.id);
        if (!entry) {
            results.append({skill.id, skill.name, std::nullopt, std::nullopt, Outcome::skipped(noSamplePrompt), m_clock.now()});
            continue;
        }
        std::optional<QUuid> taskId;
        if (!useCodex)
            taskId = supervisor().spawn(entry->samplePrompt, testTitlePrefix + entry->friendlyName);
        results.append({skill.id, entry->friendlyName, entry->samplePrompt, taskId, Outcome::running(), std::nullopt});
    }
    m_results = std::move(results);
    Q_EMIT resultsChanged();
}

QCoro::Task<void> SkillTestRunner::runCodexSerially(QPointer<SkillTestRunner> self)
{
    const qsizetype count = self->m_results.size();
    for (qsizetype index = 0; index < count && self; ++index) {
        // A copy, because a reference into m_results might not survive the suspension below.
        const Result current = self->m_results.value(index);
        if (current.outcome.kind != Outcome::Kind::running || !current.samplePrompt)
            continue;
        const CodexAgent::RunResult run =
            co_await self->codex().run(*current.samplePrompt, codexModel, std::nullopt, codexTimeoutSeconds);
        // The runner may have been destroyed while the program ran, so this test has to come
        // before any further use of self.
        if (!self)
            co_return;
        Result updated = current;
        updated.finishedAt = self->m_clock.now();
        if (run.kind == CodexAgent::RunResult::Kind::succeeded) {
            updated.outcome = Outcome::passed();
            Log::line(lcSkillTestRunner(), QStringLiteral("codex passed %1: %2")
                                               .arg(current.skillId, run.text.isEmpty() ? QStringLiteral("(empty output)")
                                                                                       : run.text.left(400)));
        } else {
            // Every kind other than succeeded lands here, so this route never produces timedOut.
            updated.outcome = Outcome::failed(run.text);
            Log::warning(lcSkillTestRunner(), QStringLiteral("codex failed %1: %2").arg(current.skillId, run.text));
        }
        self->setResult(index, updated);
    }
    if (self)
        self->setRunning(false);
}

// Tests before it schedules, so a run with no skills or only skipped ones finishes without a
// timer. Each pass sets a single timer and poll() comes back here, so polls do not overlap.
void SkillTestRunner::watchStep()
{
    const bool unfinished = std::any_of(m_results.cbegin(), m_results.cend(),
                                        [](const Result &result) { return result.outcome.isUnfinished(); });
    if (!unfinished) {
        finishWatch();
        return;
    }
    m_scheduler.after(pollIntervalMs, this, [this] { poll(); });
}

void SkillTestRunner::poll()
{
    // Outcomes are refreshed before the limit is tested, so a task that ended since the last poll
    // keeps its real result even when time is up.
    updateOutcomes();
    // The comparison is strict: with polls exactly 1500 ms apart, the 260th falls on 390000 ms and
    // continues, and the next one ends the run. Only rows are closed then; the tasks are not
    // cancelled here.
    if (m_clock.monotonicMs() - m_watchStartedMs > watchLimitMs) {
        for (qsizetype index = 0; index < m_results.size(); ++index) {
            if (m_results.at(index).outcome.kind != Outcome::Kind::running)
                continue;
            Result updated = m_results.at(index);
            updated.outcome = Outcome::timedOut();
            updated.finishedAt = m_clock.now();
            setResult(index, updated);
        }
        finishWatch();
        return;
    }
    watchStep();
}

void SkillTestRunner::updateOutcomes()
{
    const qsizetype count = m_results.size();
    for (qsizetype index = 0; index < count; ++index) {
        const Result &current = m_results.at(index);
        if (current.outcome.kind != Outcome::Kind::running || !current.taskId)
            continue;
        const QList<AgentTask> &tasks = supervisor().tasks();
        const auto task = std::find_if(tasks.cbegin(), tasks.cend(), [&](const AgentTask &t) { return t.id == *current.taskId; });
        // A task missing from the supervisor's list leaves its row running, to be closed by the
        // time limit at the latest.
        if (task == tasks.cend())
            continue;
        Result updated = current;
        switch (task->status) {
        case AgentTask::Status::Pending:
        case AgentTask::Status::Running:
            // Continues the for loop, so an unchanged row causes no resultsChanged.
            continue;
        case AgentTask::Status::Succeeded:
            updated.outcome = Outcome::passed();
            break;
        case AgentTask::Status::Failed:
            updated.outcome = Outcome::failed(task->error.value_or(QStringLiteral("unknown error")));
            break;
        case AgentTask::Status::Cancelled:
            // Outcome has no kind of its own for a cancelled task, so it is shown as timed out.
            updated.outcome = Outcome::timedOut();
            break;
        }
        // The task's own end time is used, since the poll may notice it up to one interval later.
        updated.finishedAt = task->completedAt;
        setResult(index, updated);
    }
}

void SkillTestRunner::finishWatch()
{
    setRunning(false);
    // The logged total includes skipped rows: five skills with one skipped reach at most "4 passed
    // / 5 total".
    const auto passed = std::count_if(m_results.cbegin(), m_results.cend(),
                                      [](const Result &result) { return result.outcome.kind == Outcome::Kind::passed; });
    Log::line(lcSkillTestRunner(),
              QStringLiteral("test run complete — %1 passed / %2 total").arg(passed).arg(m_results.size()));
}

void SkillTestRunner::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT isRunningChanged();
}

void SkillTestRunner::setResult(qsizetype index, const Result &result)
{
    if (index < 0 || index >= m_results.size())
        return;
    m_results[index] = result;
    Q_EMIT resultsChanged();
}
