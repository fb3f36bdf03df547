// The task supervisor under load: 1,000 tasks through the real agent loop against the fake proxy
// (instant replies, one tool call per task), with resident memory read after 100 and after
// 1,000; and the cost of one save once the list holds 1,000 records (every change rewrites it).
#include "agent/TaskSupervisor.h"
#include "platform/Cancellable.h"
#include "support/AgentStores.h"
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/ProxyEnvironment.h"
#include "support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using json = nlohmann::json;

namespace {
// The kernel gives VmRSS in kB, so dividing by 1024 yields MiB. A result of 0 means the file could
// not be opened or had no such line, not an empty process.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For "VmRSS:   204800 kB", mid(6) drops the label, trimming leaves "204800 kB", and the
        // first field gives 204800 / 1024 = 200.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Ends only when its task is told to stop.
QCoro::Task<TaskSupervisor::AgentRun> runUntilCancelled(TaskSupervisor::RunRequest request)
{
    CancellableGate gate;
    // The handler holds a guarded pointer because the gate lives in this coroutine's frame: once
    // the gate is destroyed the pointer reads null and the handler does nothing.
    QPointer<CancellableGate> open = &gate;
    // The handler only queues the opening, so the gate opens from the event loop and the coroutine
    // does not resume inside the call that cancels.
    const int handler = request.cancel.onCancel([open] {
        if (open)
            QMetaObject::invokeMethod(open.data(), &CancellableGate::open, Qt::QueuedConnection);
    });
    // Checked after the handler is registered, so a task stopped before this point skips the wait
    // instead of depending on a signal that may already have passed.
    if (!request.cancel.isCancelled())
        co_await qCoro(&gate, &CancellableGate::opened);
    request.cancel.removeHandler(handler);
    co_return TaskSupervisor::AgentRun{BackgroundTaskAgent::Outcome::failed(QStringLiteral("stopped")), {}, {}};
}

void BM_ThousandTasks(benchmark::State &state)
{
    TestHome::install();
    QLoggingCategory::setFilterRules(QStringLiteral("com.tovrine.brenvoll.*=false"));
    for (auto _ : state) {
        // Order of declaration matters here: locals are destroyed in reverse, so the supervisor
        // goes first, then the stores, the environment and the proxy, and the directory holding
        // tasks.json goes last.
        QTemporaryDir dir;
        FakeProxy proxy;
        ProxyEnvironment environment{proxy};
        // Plays both sides of a task from the request alone. With tools and a single message it
        // asks for the forget tool; once the conversation has grown it sends the closing text. No
        // state is kept between requests, so tasks running at the same time cannot mix up their
        // replies.
        proxy.route("POST", QStringLiteral("/v1/agent"), [](const FakeProxy::Request &request) {
            const json body = request.json();
            // A request that offers no tools is not a step of the agent loop; it gets a plain
            // "NONE" and ends there.
            if (!body.contains("tools"))
                return FakeProxy::Response::json(200, {{"content", json::array({{{"type", "text"}, {"text", "NONE"}}})}, {"stop_reason", "end_turn"}});
            json content = body["messages"].size() == 1u
                               ? json::array({{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "forget"}, {"input", {{"fact", "nothing stored"}}}}})
                               : json::array({{{"type", "text"}, {"text", "Checked: nothing to forget.\nTASK_TITLE: Checked"}}});
            // Uses the same test as the content above, so that a tool call goes with "tool_use"
            // and the final text with "end_turn".
            const char *stop = body["messages"].size() == 1u ? "tool_use" : "end_turn";
            return FakeProxy::Response::json(200, {{"id", "msg"}, {"role", "assistant"}, {"stop_reason", stop}, {"content", content}});
        });
        AgentStores agent{dir.path(), proxy};

        TaskSupervisor::Options supervisorOptions;
        supervisorOptions.storageUrl = dir.filePath(QStringLiteral("Brenvoll/tasks.json"));
        supervisorOptions.runAgent = TaskSupervisor::backgroundAgentFactory(agent.services());
        TaskSupervisor supervisor(std::move(supervisorOptions));
        const auto finished = [&] {
            return std::all_of(supervisor.tasks().cbegin(), supervisor.tasks().cend(), [](const AgentTask &t) { return t.isFinished(); });
        };
        // Kept outside the loop over targets: the second round adds 900 tasks to the first 100, so
        // both readings come from one supervisor with a growing list.
        int spawned = 0;
        for (const int target : {100, 1000}) {
            for (; spawned < target; ++spawned) {
                supervisor.spawn(QStringLiteral("forget nothing %1").arg(spawned), QStringLiteral("Task %1").arg(spawned));
                // At most a few queued at once, as tasks arrive in use.
                if (spawned % 3 == 2) {
                    EventLoop::runUntil(finished, 60000);
                    proxy.requests.clear(); // the fake server's own record of requests is not ours
                }
            }
            EventLoop::runUntil(finished, 60000);
            EventLoop::runFor(100); // extractions started by the last runs
            proxy.requests.clear();
            state.counters[target == 100 ? "rss_after_100_MiB" : "rss_after_1000_MiB"] = residentMiB();
        }
        state.counters["tasks_json_KiB"] = double(QFileInfo(supervisor.storageUrl()).size()) / 1024.0;
    }
}
// One pass already runs all 1,000 tasks, and a further pass would overwrite the memory counters
// with readings from a process that is no longer fresh.
BENCHMARK(BM_ThousandTasks)->Iterations(1)->Unit(benchmark::kSecond);

// Seeds the file with finished records, fills every running place with agents that do not end by
// themselves, then times spawns that can only queue.
void BM_SaveWithThousandRecords(benchmark::State &state)
{
    TestHome::install();
    QLoggingCategory::setFilterRules(QStringLiteral("com.tovrine.brenvoll.*=false"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tasks.json"));
    json list = json::array();
    for (int i = 0; i < 1000; ++i) {
        list.push_back({{"citedUrls", json::array({"https://example.com/page"})}, {"completedAt", "2026-01-31T09:06:00Z"},
                        {"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                        {"prompt", "Tidy my Downloads folder and sort the screenshots by month"},
                        {"result", std::string(400, 'r')}, {"seen", false}, {"startedAt", "2026-01-31T09:05:00Z"},
                        {"status", "succeeded"}, {"suggestedActions", json::array({"Open Downloads"})}, {"title", "Tidy"}});
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(list.dump(2)));
    // Closing flushes the list to disk before the supervisor is given the path.
    file.close();

    TaskSupervisor::Options options;
    options.storageUrl = path;
    // A run that finished during the timing would free its place and let a queued task start,
    // adding work other than the save.
    options.runAgent = runUntilCancelled;
    TaskSupervisor supervisor(std::move(options));
    for (int i = 0; i < TaskSupervisor::maxConcurrent; ++i)
        supervisor.spawn(QStringLiteral("wait"), QStringLiteral("Busy"));
    // With every place taken, a spawn only queues and saves.
    for (auto _ : state)
        supervisor.spawn(QStringLiteral("queued"), QStringLiteral("Queued"));
    state.counters["records"] = double(supervisor.tasks().size());
    state.counters["file_KiB"] = double(QFileInfo(path).size()) / 1024.0;
}
// The count is fixed because each timed spawn also lengthens the list: 50 more on 1,000 records is
// about 5%, whereas a count chosen by the library would let the list size vary between runs.
BENCHMARK(BM_SaveWithThousandRecords)->Iterations(50)->Unit(benchmark::kMillisecond);
} // namespace
