/*
 * Runs agent tasks from a list that is mirrored to a JSON file. spawn puts a task at the front,
 * runIfPossible marks one as running and queues drive, and drive races the run against a timer,
 * has validateOutcome compare the answer with the tool calls and logged moves, and passes it to
 * complete, which stores it, reports it and starts the next task. A run may stop to ask the user:
 * handleAskUser parks it on a gate in m_pendingResponses until a reply, a timeout or the end of
 * the task opens it. Coroutines that outlive the supervisor hold a QPointer or touch only their
 * gate.
 */
#include "agent/TaskSupervisor.h"

#include "pill/ConversationStore.h"
#include "platform/AppPaths.h"
#include "platform/Cancellable.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/JsonFile.h"
#include "platform/Log.h"
#include "platform/UserNotificationCenter.h"
#include "tools/FileActionLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

PARLUNE_LOGGING_CATEGORY(lcTaskSupervisor, "TaskSupervisor")

using json = nlohmann::ordered_json;

// The one-shot answer to a waiting question: filled once, then opened.
struct TaskAnswerGate {
    // Travels with the notification, so a reply to an earlier question can be told from one to the
    // question now waiting.
    QUuid questionId = QUuid::createUuid();
    std::optional<QString> answer;
    CancellableGate gate;

    // The text is stored before the gate opens, so whoever wakes finds it. The first call wins,
    // and an empty text counts as an answer too: it is how a question is released without a reply.
    void resume(const QString &text)
    {
        if (answer)
            return;
        answer = text;
        gate.open();
    }
};

namespace {
void logLine(const QString &text)
{
    Log::line(lcTaskSupervisor(), QStringLiteral("Brenvoll TaskSupervisor: ") + text);
}

void logError(const QString &text)
{
    Log::warning(lcTaskSupervisor(), QStringLiteral("Brenvoll TaskSupervisor: ") + text);
}

// The one spelling used for notification identifiers and the chat marker; a notification is
// withdrawn by the same text it was posted under.
QString upperUuid(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A case-sensitive substring test: callers pass lower-cased text and lower-case entries. The
// entries are read as UTF-8 because some hold a curly apostrophe.
bool containsAny(const QString &text, std::initializer_list<const char *> entries)
{
    for (const char *entry : entries) {
        if (text.contains(QString::fromUtf8(entry)))
            return true;
    }
    return false;
}

// "move" and "rename" count only as words of their own, so "remove" is no organising request.
bool isOrganisingRequest(const QString &lowerPrompt)
{
    static const QRegularExpression words(QStringLiteral("\\b(move|rename)\\b"));
    // The entries are stems: "organi" covers both "organise" and "organize".
    return containsAny(lowerPrompt, {"organi", "tidy", "clean", "sort my"}) || words.match(lowerPrompt).hasMatch();
}

// What the tool calls of one run show about moving files. Flags are only ever raised, so one run
// can have several set, for example one move refused and another tried.
struct MoveAttempts {
    bool tried = false;     // a move tool set out to move at least one file
    bool refused = false;   // a move tool was turned away from a folder
    bool tidy = false;      // the sorter found nothing to move and failed at nothing
    bool filesTool = false; // the run touched a file tool at all
    bool otherTool = false; // the run used a tool that is not about files (mail, calendar …)
};

bool isRefusal(const QString &lowerResult)
{
    return containsAny(lowerResult, {"permission denied", "operation not permitted", "outside the folders the agent may use"});
}

// Reads the tools' results by their wording, so a change to phrases such as "moved 0 files" or
// "failed " in those tools must be repeated here.
MoveAttempts moveAttempts(const TaskSupervisor::RunAudit &audit)
{
    MoveAttempts attempts;
    // A tool missing from this list counts as unrelated to files, and validateOutcome may then let
    // an answer through unreviewed; a new file tool belongs here.
    static const QStringList fileTools{QStringLiteral("list_dir"), QStringLiteral("move_file"), QStringLiteral("create_dir"),
                                       QStringLiteral("organise_files"), QStringLiteral("read_text_file"),
                                       QStringLiteral("recall_file_actions")};
    for (const TaskSupervisor::RunAudit::ToolCall &call : audit.toolCalls) {
        const QString result = call.result.toLower();
        if (fileTools.contains(call.name))
            attempts.filesTool = true;
        else
            attempts.otherTool = true;
        // "Moved 0 files" alone sets tidy. With a following line that starts with "failed " it is
        // not tidy but tried, through the branch further down.
        if (call.name == QLatin1String("organise_files") && result.startsWith(QLatin1String("moved 0 files"))
            && !result.contains(QLatin1String("\nfailed ")))
            attempts.tidy = true;
        if (call.name == QLatin1String("move_file")) {
            // A refusal is checked first so that it is not also counted as a try; a result
            // starting with "missing " counts as neither.
            if (isRefusal(result))
                attempts.refused = true;
            else if (!result.startsWith(QLatin1String("missing ")))
                attempts.tried = true;
        } else if (call.name == QLatin1String("organise_files")) {
            if (isRefusal(result))
                attempts.refused = true;
            // A folder with nothing to sort moves nothing and tries nothing.
            else if (result.startsWith(QLatin1String("moved ")) && result.contains(QLatin1String("\nfailed ")))
                attempts.tried = true;
        }
    }
    return attempts;
}

// The answer already tells the user that a folder was out of reach.
bool reportsRefusal(const QString &lowerAnswer)
{
    // Listed with straight and curly apostrophes, since a model's answer may use either.
    return containsAny(lowerAnswer, {"can't reach", "can\u2019t reach", "cannot reach", "permission denied",
                                     "operation not permitted", "couldn't access", "couldn\u2019t access"});
}

// The answer says the folder needed nothing.
bool reportsTidy(const QString &lowerAnswer)
{
    return containsAny(lowerAnswer, {"already tidy", "already organi", "already clean", "already sorted", "already in order",
                                     "nothing to move", "nothing to sort", "nothing to tidy", "nothing needed"});
}

// The answer speaks of files being moved or sorted, done or under way.
bool claimsWork(const QString &lowerAnswer)
{
    return containsAny(lowerAnswer, {"moved", "sorted", "organised", "organized", "tidied", "cleaned up", "renamed",
                                     "filed ", "put them", "placed"});
}

// The folder the prompt names first among those the agent tidies, if any.
std::optional<QString> namedFolder(const QString &lowerPrompt)
{
    std::optional<QString> found;
    qsizetype at = -1;
    // Keeps the smallest index, not the first hit of the loop: in "tidy my desktop, then
    // downloads" Downloads is found at 22, then Desktop at 8 replaces it.
    for (const char *folder : {"Downloads", "Desktop", "Documents"}) {
        const qsizetype index = lowerPrompt.indexOf(QString::fromLatin1(folder).toLower());
        if (index >= 0 && (at < 0 || index < at)) {
            at = index;
            found = QString::fromLatin1(folder);
        }
    }
    return found;
}

// Cuts after the first full stop, exclamation or question mark. A text with none of them is
// limited to 140 graphemes and gets an ellipsis.
QString shortForm(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?'))
            return text.left(i + 1).trimmed();
    }
    return Graphemes::left(text, 140).trimmed() + QStringLiteral("…");
}

ChatMessage assistantMessage(const QString &text, const QDateTime &now)
{
    return ChatMessage::make(ChatMessage::Role::Assistant, text, now);
}

// Turns an exception into an empty result, which drive reports as a failure, so a throwing run
// cannot leave its task marked as running. The parameters are taken by value because the frame
// outlives the caller's expression.
QCoro::Task<std::optional<TaskSupervisor::AgentRun>> runSafely(TaskSupervisor::AgentFactory factory,
                                                                TaskSupervisor::RunRequest request)
{
    try {
        // The await has to stand inside the try: handing the task on without awaiting it would let
        // its exception pass the handlers.
        co_return co_await factory(std::move(request));
    } catch (const std::exception &error) {
        logError(QStringLiteral("run ended without a result: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        logError(QStringLiteral("run ended without a result"));
    }
    co_return std::nullopt;
}

QCoro::Task<int> countSafely(TaskSupervisor::MovesCounter counter, QString taskId)
{
    try {
        co_return co_await counter(std::move(taskId));
    } catch (...) {
        // A count that cannot be made is treated as no moves.
        co_return 0;
    }
}

QCoro::Task<TaskSupervisor::AgentRun> runBackgroundAgent(BackgroundTaskAgent::Services services,
                                                         TaskSupervisor::RunRequest request)
{
    // The agent lives in this coroutine's frame, so it lasts as long as its run. Its audit and
    // parsed output are read after the run has ended and before the frame goes.
    BackgroundTaskAgent agent(std::move(services));
    const BackgroundTaskAgent::Outcome outcome =
        co_await agent.run(request.prompt, request.priorContext, request.taskId, request.modelId,
                           request.askUser, request.scope, request.cancel);
    co_return TaskSupervisor::AgentRun{outcome, agent.lastAudit(), agent.lastParsedOutput()};
}

int movesLoggedFor(const QString &taskId)
{
    // Looks at the latest fileActionsExamined entries only, so a move pushed out of that window by
    // later actions is not counted.
    const QList<FileActionLog::Entry> entries = FileActionLog::shared().recent(TaskSupervisor::fileActionsExamined);
    return int(std::count_if(entries.cbegin(), entries.cend(), [&taskId](const FileActionLog::Entry &entry) {
        return entry.kind == FileActionLog::Entry::Kind::move && entry.taskId == taskId;
    }));
}

// The log is read from disk: off the main thread.
QCoro::Task<int> movesInFileActionLog(QString taskId)
{
    QFuture<int> counted = QtConcurrent::run(movesLoggedFor, taskId);
    co_return co_await counted;
}

// Callers drop the returned task, so errors must be dealt with here. The failure text carries a %1
// for the centre's message, and without a centre nothing is posted.
QCoro::Task<void> post(QPointer<UserNotificationCenter> center, UserNotificationCenter::Request request,
                       QString failure)
{
    if (!center)
        co_return;
    try {
        co_await center->add(std::move(request));
    } catch (const UserNotificationCenter::Error &error) {
        logError(failure.arg(error.message));
    }
}
} // namespace

TaskSupervisor::AgentFactory TaskSupervisor::backgroundAgentFactory(BackgroundTaskAgent::Services services)
{
    // The lambda is no coroutine itself: it hands a copy of the services to each run, so a run
    // does not depend on the factory staying alive and one factory serves many runs.
    return [services](RunRequest request) { return runBackgroundAgent(services, std::move(request)); };
}

TaskSupervisor &TaskSupervisor::shared()
{
    static TaskSupervisor *instance = new TaskSupervisor(Options{});
    return *instance;
}

TaskSupervisor::TaskSupervisor(Options options, QObject *parent)
    : QObject(parent)
    , m_storageUrl(options.storageUrl.isEmpty() ? defaultStorageUrl() : options.storageUrl)
    , m_perTaskTimeout(options.perTaskTimeout)
    , m_runAgent(options.runAgent ? std::move(options.runAgent) : backgroundAgentFactory())
    , m_movesLogged(options.movesLogged ? std::move(options.movesLogged) : MovesCounter(movesInFileActionLog))
    , m_clock(options.clock ? options.clock : &Clock::system())
{
    // Has to come last: it reads m_storageUrl and stamps interrupted tasks through m_clock. A
    // clock passed in is held by pointer and must outlive the supervisor.
    load();
}

TaskSupervisor::TaskSupervisor()
    : TaskSupervisor(Options{})
{
}

// Does no work: runs still under way are told to stop and end unobserved.
TaskSupervisor::~TaskSupervisor()
{
    for (CancellationToken &token : m_activeAgents)
        token.cancel();
}

// Returns a plain file path, not a URL, and creates the folder so that the first save has
// somewhere to write.
QString TaskSupervisor::defaultStorageUrl()
{
    const QString folder = AppPaths::brenvollDir();
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("tasks.json"));
}

// Hands out a copy, which stays valid when the list changes later.
std::optional<AgentTask> TaskSupervisor::task(const QUuid &id) const
{
    for (const AgentTask &task : m_tasks) {
        if (task.id == id)
            return task;
    }
    return std::nullopt;
}

// Points into m_tasks: use it at once and look it up again after a wait, an insertion or a signal
// whose handlers may change the list.
AgentTask *TaskSupervisor::find(const QUuid &id)
{
    for (AgentTask &task : m_tasks) {
        if (task.id == id)
            return &task;
    }
    return nullptr;
}

QDateTime TaskSupervisor::now() const
{
    return m_clock->now();
}

// Builds the list in a local and assigns it at the end, so any failure leaves m_tasks empty rather
// than half filled.
void TaskSupervisor::load()
{
    QFile file(m_storageUrl);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // The next save would replace what could not be read; keep it for the user instead.
        JsonFile::setAside(m_storageUrl, QStringLiteral("unreadable: ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QList<AgentTask> loaded;
    try {
        const json document = BoundedJson::parse<json>(bytes.constData(), bytes.constData() + bytes.size(), JsonFile::maxDepth);
        if (!document.is_array())
            throw AgentTask::DecodeError("not a list of tasks");
        // One record that cannot be decoded rejects the whole file, which is then set aside with
        // its good records still in it.
        for (const json &record : document)
            loaded.append(record.get<AgentTask>());
    } catch (const std::exception &error) {
        const QString reason = QString::fromUtf8(error.what());
        // The history stays on disk for the user; the next save starts a new file.
        JsonFile::setAside(m_storageUrl, reason);
        logError(QStringLiteral("load failed: ") + reason);
        return;
    }
    const QDateTime loadedAt = now();
    // A run does not survive the process, so a task saved as pending or running can no longer
    // finish by itself. Both are closed as failed here, which also means that nothing restarts at
    // launch.
    for (AgentTask &task : loaded) {
        if (task.status == AgentTask::Status::Pending || task.status == AgentTask::Status::Running) {
            task.status = AgentTask::Status::Failed;
            task.error = interruptedError;
            task.completedAt = loadedAt;
        }
    }
    m_tasks = std::move(loaded);
}

// Writes the complete list each time. If encoding throws, the previous file is left as it is.
// Slashes are escaped afterwards, so "a/b" is stored as "a\/b", which JSON defines as the same
// string.
void TaskSupervisor::save()
{
    QByteArray bytes;
    try {
        json list = json::array();
        for (const AgentTask &task : m_tasks)
            list.push_back(task);
        bytes = JsonFile::encode(list, JsonFile::Style::PrettySorted);
    } catch (const std::exception &error) {
        logError(QStringLiteral("save failed: ") + QString::fromUtf8(error.what()));
        return;
    }
    // Pretty JSON has a slash only inside strings.
    bytes.replace("/", "\\/");
    if (!JsonFile::writeBytes(m_storageUrl, bytes))
        logError(QStringLiteral("save failed: cannot write ") + m_storageUrl);
}

QUuid TaskSupervisor::spawn(const QString &prompt, const QString &title, std::optional<QUuid> conversationId,
                            std::optional<QString> priorContext)
{
    AgentTask task = AgentTask::make(title, prompt, conversationId, std::move(priorContext), now());
    // Copied now because the task is moved into the list below.
    const QUuid id = task.id;
    // A title is the user's words (or a trigger's, a skill's): the log keeps only its length.
    logLine(QStringLiteral("spawned task=%1 title length=%2").arg(task.idText(), QString::number(task.title.size())));
    m_tasks.insert(0, std::move(task));
    Q_EMIT tasksChanged();
    // Asked from the event loop, so the request does not run inside the caller's spawn.
    QTimer::singleShot(0, this, [this] { requestNotificationPermissionIfNeeded(); });
    // Comes before the save so that the file already shows the task as running if a slot was free.
    // The agent has not begun at this point: drive is only queued.
    runIfPossible();
    save();
    return id;
}

// Starts at most one task per call. That is enough because spawn adds one task and complete frees
// one slot, and both call it.
void TaskSupervisor::runIfPossible()
{
    const auto running = std::count_if(m_tasks.cbegin(), m_tasks.cend(),
                                       [](const AgentTask &task) { return task.status == AgentTask::Status::Running; });
    if (running >= maxConcurrent)
        return;
    // New tasks go to the front, so this is the newest pending one.
    const auto next = std::find_if(m_tasks.begin(), m_tasks.end(),
                                   [](const AgentTask &task) { return task.status == AgentTask::Status::Pending; });
    if (next == m_tasks.end())
        return;
    // Set before drive is queued, since the limit is counted from the statuses: a second call in
    // the same turn must already see this slot as taken.
    next->status = AgentTask::Status::Running;
    const QUuid id = next->id;
    // Stored before drive runs, which fetches its token from here; the destructor and
    // handleAskUser use the same entry.
    m_activeAgents.insert(id, CancellationToken());
    QTimer::singleShot(0, this, [self = QPointer(this), id] { drive(self, id); });
    save();
    Q_EMIT tasksChanged();
}

// Takes the supervisor as a QPointer rather than using this, because the run may outlast it. It
// checks the pointer after each of its two waits.
QCoro::Task<void> TaskSupervisor::drive(QPointer<TaskSupervisor> self, QUuid taskId)
{
    if (!self)
        co_return;
    // Valid only up to the first wait; whatever is needed later is copied out or moved into the
    // request before then.
    const AgentTask *task = self->find(taskId);
    if (!task) {
        self->m_activeAgents.remove(taskId);
        co_return;
    }
    const QString prompt = task->prompt;
    const QString taskIdText = task->idText();
    CancellationToken cancel = self->m_activeAgents.value(taskId);

    // Left empty for a task without a conversation, so such a run is given no way to ask.
    BackgroundTaskAgent::AskUser askUser;
    if (task->conversationId) {
        askUser = [self, taskId](QString question) { return askThrough(self, taskId, std::move(question)); };
    }
    // The scope gets a new id for each run, separate from the task's own id.
    RunRequest request{prompt, task->priorContext, taskIdText, agentModel, askUser,
                       RequestScope{upperUuid(QUuid::createUuid()), false, std::nullopt}, cancel};

    // The race: the run against the timer. The run starts here; the timer stops it when it fires
    // first, and the outcome is taken only once the run has ended.
    auto run = runSafely(self->m_runAgent, std::move(request));
    // The flag and the timer both live in the coroutine frame. The timer is declared later and so
    // destroyed first, which keeps the reference in its handler valid.
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    // Cancelling alone would not wake a run that is parked on a question, so the waiting question
    // is released as well.
    QObject::connect(&timer, &QTimer::timeout, [&timedOut, cancel, self, taskId]() mutable {
        timedOut = true;
        cancel.cancel();
        if (self)
            self->resumeQuestion(taskId, QString());
    });
    timer.start(self->m_perTaskTimeout);
    // A timeout only requests the stop. The task stays running, and keeps its slot, until the run
    // really returns, so two runs never share the slot.
    const std::optional<AgentRun> result = co_await std::move(run);
    // Stopped before the next wait, so that a late timeout cannot fire for a run that has already
    // ended.
    timer.stop();
    if (!self)
        co_return;

    // A timeout wins even if the cancelled run still delivered a result. Its audit and parsed
    // output are passed along but change nothing: validateOutcome returns a timeout as it is, and
    // complete reads the parsed part only on success.
    Outcome outcome = timedOut ? Outcome::timeout() : result ? result->outcome : Outcome::failed(noResultError);
    self->resumeQuestion(taskId, QString());
    const RunAudit audit = result ? result->audit : RunAudit{};
    const std::optional<AgentOutputParser::Result> parsed = result ? result->parsedOutput : std::nullopt;

    // Counted after the run has ended, so moves made in its last steps are included.
    const int moves = co_await countSafely(self->m_movesLogged, taskIdText);
    if (!self)
        co_return;
    outcome = validateOutcome(outcome, audit, moves, prompt);
    self->complete(taskId, outcome, parsed);
}

// Lets the agent's callback outlive the supervisor: once that is gone, a question gets an empty
// answer at once.
QCoro::Task<QString> TaskSupervisor::askThrough(QPointer<TaskSupervisor> self, QUuid taskId, QString question)
{
    if (!self)
        co_return QString();
    co_return co_await self->handleAskUser(taskId, std::move(question));
}

// The single way a driven task ends. The status leaves Running before runIfPossible is called at
// the bottom, otherwise the freed slot would still be counted as taken.
void TaskSupervisor::complete(const QUuid &taskId, const Outcome &outcome,
                              const std::optional<AgentOutputParser::Result> &parsed)
{
    m_activeAgents.remove(taskId);
    // Harmless when drive has released the question already: the gate is out of the map and the
    // call returns false.
    resumeQuestion(taskId, QString());
    AgentTask *task = find(taskId);
    if (!task)
        return;
    task->pendingQuestion.reset();
    switch (outcome.kind) {
    case Outcome::Kind::succeeded:
        task->status = AgentTask::Status::Succeeded;
        task->result = Graphemes::left(outcome.text, maxStoredTextLength);
        task->citedUrls = outcome.citedUrls;
        if (parsed) {
            // An empty title from the agent is ignored, so the task keeps the one it was spawned
            // with.
            if (parsed->taskTitle && !parsed->taskTitle->isEmpty())
                task->title = *parsed->taskTitle;
            task->suggestedActions = parsed->suggestedActions;
        }
        break;
    case Outcome::Kind::failed:
        task->status = AgentTask::Status::Failed;
        task->error = Graphemes::left(outcome.message, maxStoredTextLength);
        break;
    case Outcome::Kind::timeout:
        // A timeout has no status of its own; it is stored as a failure with a fixed text.
        task->status = AgentTask::Status::Failed;
        task->error = timeoutError;
        break;
    }
    task->completedAt = now();
    // Copied because handlers of the signal below may change m_tasks, after which the pointer
    // could no longer be used.
    const AgentTask finished = *task;
    Q_EMIT tasksChanged();
    postCompletionToChat(finished);
    fireCompletionNotification(finished);
    save();
    runIfPossible();
}

// Releases a waiting question, usually with an empty text, and tells whether there was one. The
// gate leaves the map before it opens, so a run that wakes and asks again does not meet its old
// entry.
bool TaskSupervisor::resumeQuestion(const QUuid &taskId, const QString &answer)
{
    const std::shared_ptr<TaskAnswerGate> gate = m_pendingResponses.take(taskId);
    if (!gate)
        return false;
    withdrawQuestionNotification(taskId);
    gate->resume(answer);
    return true;
}

void TaskSupervisor::withdrawQuestionNotification(const QUuid &taskId)
{
    // Answered or ended here: its notification must not stay to answer a later question.
    if (notificationCenter)
        notificationCenter->withdraw(QStringLiteral("ask-") + upperUuid(taskId));
}

// Publishes the question on the task, in the chat and, if needed, as a notification, then suspends
// the asking run until its gate opens.
QCoro::Task<QString> TaskSupervisor::handleAskUser(QUuid taskId, QString question)
{
    // A run told to stop may still ask; it must not wait for the user.
    if (const auto token = m_activeAgents.constFind(taskId); token != m_activeAgents.cend() && token->isCancelled())
        co_return QString();
    // At most one question waits per task; the one before is released (and its notification
    // taken back) before this one is shown.
    resumeQuestion(taskId, QString());
    // Shared by the map and this frame, so the answer can still be read after the map has given
    // the gate up.
    auto gate = std::make_shared<TaskAnswerGate>();
    // Registered before the signal below: a handler may answer on the spot and must find the gate.
    // The answer is then already set and the wait at the end is skipped.
    m_pendingResponses.insert(taskId, gate);
    if (AgentTask *task = find(taskId)) {
        task->pendingQuestion = question;
        const std::optional<QUuid> conversationId = task->conversationId;
        save();
        Q_EMIT tasksChanged();
        if (conversationId && conversationStore)
            conversationStore->appendTo(*conversationId, assistantMessage(question, now()));
        // Without a pillIsVisible callback the pill counts as hidden, so the user is notified
        // rather than left unaware.
        if (!pillIsVisible || !pillIsVisible())
            fireQuestionNotification(taskId, question, gate->questionId);
    }
    // Only the gate is touched from here on: the supervisor may be gone when it opens.
    if (!gate->answer)
        co_await qCoro(&gate->gate, &CancellableGate::opened);
    co_return gate->answer.value_or(QString());
}

// For replies that name no particular question: whichever question the task is waiting on receives
// the text. The signal goes out even if none is waiting.
void TaskSupervisor::respond(const QUuid &taskId, const QString &message)
{
    Q_EMIT responded(taskId, message);
    answer(taskId, message);
}

void TaskSupervisor::respondToQuestion(const QUuid &taskId, const QUuid &questionId, const QString &message)
{
    Q_EMIT responded(taskId, message);
    const auto gate = m_pendingResponses.constFind(taskId);
    // If question 1 was replaced by question 2, a late reply to 1 carries the old id and must not
    // answer 2. When nothing waits at all, the call goes on to answer, which logs that.
    if (gate != m_pendingResponses.cend() && (*gate)->questionId != questionId) {
        logError(QStringLiteral("respond: a reply to question %1 of task=%2, which is no longer asked, is ignored")
                     .arg(questionId.toString(QUuid::WithoutBraces).toUpper(), upperUuid(taskId)));
        return;
    }
    answer(taskId, message);
}

void TaskSupervisor::answer(const QUuid &taskId, const QString &message)
{
    // Taken out at once, so a second reply finds no gate and is only logged.
    const std::shared_ptr<TaskAnswerGate> gate = m_pendingResponses.take(taskId);
    if (!gate) {
        logError(QStringLiteral("respond: no pending continuation for task=%1").arg(upperUuid(taskId)));
        return;
    }
    withdrawQuestionNotification(taskId);
    AgentTask *task = find(taskId);
    std::optional<QUuid> conversationId;
    if (task) {
        // Cleared before the gate opens: the run may continue immediately and ask something new,
        // and a later reset would wipe that question.
        task->pendingQuestion.reset();
        conversationId = task->conversationId;
        save();
        Q_EMIT tasksChanged();
    }
    if (conversationStore && conversationId) {
        if (const std::optional<Conversation> conversation = conversationStore->conversation(*conversationId)) {
            const auto &messages = conversation->messages;
            // Searches from the end for the latest user message. A "Yes" typed into the pill is
            // already there and is not added twice; a "Yes" sent from a notification is appended.
            const auto lastUser = std::find_if(messages.crbegin(), messages.crend(), [](const ChatMessage &m) {
                return m.role == ChatMessage::Role::User;
            });
            // The pill adds what was typed into it before it answers.
            if (lastUser == messages.crend() || lastUser->text != message)
                conversationStore->appendTo(*conversationId, ChatMessage::make(ChatMessage::Role::User, message, now()));
        }
    }
    // Last on purpose, so the run resumes with the task, the file and the chat already up to date.
    gate->resume(message);
}

// The list runs from newest to oldest, so this is the most recently spawned task that waits in the
// conversation.
std::optional<AgentTask> TaskSupervisor::pendingTask(const QUuid &conversationId) const
{
    const QList<AgentTask> waiting = waitingTasks(conversationId);
    return waiting.isEmpty() ? std::nullopt : std::optional<AgentTask>(waiting.first());
}

QList<AgentTask> TaskSupervisor::waitingTasks(const QUuid &conversationId) const
{
    QList<AgentTask> waiting;
    for (const AgentTask &task : m_tasks) {
        // A task without a conversation never equals the given id. The status is checked as well,
        // so a question left on a finished task would not count.
        if (task.conversationId == conversationId && task.pendingQuestion && task.status == AgentTask::Status::Running)
            waiting.append(task);
    }
    return waiting;
}

void TaskSupervisor::registerNotificationCategories(UserNotificationCenter &center)
{
    // Question and completion notifications both name this category, so both offer Reply and View
    // in Dashboard; the kind entry in their user info tells them apart.
    UserNotificationCenter::Action reply{replyActionIdentifier, QStringLiteral("Reply"), true,
                                         QStringLiteral("Send"), QStringLiteral("Type a reply…")};
    UserNotificationCenter::Action open{openDashboardActionIdentifier, QStringLiteral("View in Dashboard"), false, {}, {}};
    center.setCategories({UserNotificationCenter::Category{askCategoryIdentifier, {reply, open}}});
}

QCoro::Task<void> TaskSupervisor::requestNotificationPermissionIfNeeded()
{
    const QPointer<UserNotificationCenter> center = notificationCenter;
    // Without a centre there is no one to ask yet; a later spawn asks.
    if (m_notificationPermissionAsked || !center)
        co_return;
    // Set before the wait, so a second spawn does not ask again while the first request is open.
    // It stays set after a failure, and no member is used once the wait is over.
    m_notificationPermissionAsked = true;
    try {
        co_await center->requestAuthorization();
    } catch (const UserNotificationCenter::Error &error) {
        logError(QStringLiteral("notification auth failed: ") + error.message);
    }
}

void TaskSupervisor::fireQuestionNotification(const QUuid &taskId, const QString &question, const QUuid &questionId)
{
    UserNotificationCenter::Request request;
    // Must match the text in withdrawQuestionNotification. There is one identifier per task, in
    // line with the one question a task may have waiting.
    request.identifier = QStringLiteral("ask-") + upperUuid(taskId);
    request.title = QStringLiteral("Lune Agent");
    request.body = question;
    request.categoryIdentifier = askCategoryIdentifier;
    request.userInfo = {{taskIdUserInfoKey, upperUuid(taskId)}, {kindUserInfoKey, QStringLiteral("ask")}};
    // A null id is left out instead of being sent as a row of zeros that would look like a real
    // question.
    if (!questionId.isNull())
        request.userInfo.insert(questionIdUserInfoKey, questionId.toString(QUuid::WithoutBraces).toUpper());
    post(notificationCenter, std::move(request), QStringLiteral("ask notification post failed: %1"));
}

// Only succeeded and failed tasks are announced; any other status returns before anything is
// posted.
void TaskSupervisor::fireCompletionNotification(const AgentTask &task)
{
    UserNotificationCenter::Request request;
    if (task.status == AgentTask::Status::Succeeded) {
        request.title = QStringLiteral("Lune Agent · ") + task.title;
        request.body = Graphemes::left(task.result.value_or(QString()), 140);
    } else if (task.status == AgentTask::Status::Failed) {
        request.title = QStringLiteral("Lune Agent hit a snag · ") + task.title;
        request.body = task.error.value_or(QStringLiteral("Unknown error"));
    } else {
        return;
    }
    // Has no "ask-" prefix, so withdrawing a question leaves the completion notice alone.
    request.identifier = task.idText();
    request.categoryIdentifier = askCategoryIdentifier;
    request.userInfo = {{taskIdUserInfoKey, task.idText()}, {kindUserInfoKey, QStringLiteral("completion")}};
    post(notificationCenter, std::move(request), QStringLiteral("notification post failed: %1"));
}

// Compares a successful answer to an organising request with what was really done, and replaces it
// when it announces or claims moves the log does not show. It reads nothing but its arguments. The
// order of the exits matters: refusals and tidy folders are let through before any text is
// rewritten.
TaskSupervisor::Outcome TaskSupervisor::validateOutcome(const Outcome &outcome, const RunAudit &audit, int actualMovesLogged,
                                                        const QString &prompt)
{
    // Failures and timeouts have their own messages and are passed on unchanged.
    if (outcome.kind != Outcome::Kind::succeeded)
        return outcome;
    const QString trimmed = outcome.text.trimmed();
    const QString lowerText = trimmed.toLower();
    const QString lowerPrompt = prompt.toLower();
    if (!isOrganisingRequest(lowerPrompt))
        return outcome;
    // The review speaks only for the move tools: a refusal is the answer the user must read, and
    // a run that never tried a move (a tidy folder, a mail or calendar job) has nothing to own up to.
    const MoveAttempts attempts = moveAttempts(audit);
    if (attempts.refused || reportsRefusal(lowerText))
        return outcome;
    // True for an answer that stops while announcing work, such as "Now moving 12 PDFs:". The
    // closing colon is enough by itself.
    const bool narration = trimmed.endsWith(QLatin1Char(':'))
                           || containsAny(lowerText, {"now moving ", "now sorting ", "now copying ", "now let me ",
                                                      "let's start by ", "let me start ", "starting with ", "i'll start ",
                                                      "i'll move ", "i'll organise ", "i'll organize ", "first i'll "});
    if (actualMovesLogged == 0) {
        // Nothing to own up to: the folder was tidy, or the job was never about files (a mail or
        // a meeting to move), or the answer neither claims nor announces a move no tool made.
        if (attempts.tidy || reportsTidy(lowerText))
            return outcome;
        // A request like "move my meeting" reads as organising, but a run that used only calendar
        // tools owes no account of files.
        if (attempts.otherTool && !attempts.filesTool)
            return outcome;
        if (!attempts.tried && !narration && !claimsWork(lowerText))
            return outcome;
        const std::optional<QString> folder = namedFolder(lowerPrompt);
        const QString unchanged = folder ? QStringLiteral(" Your %1 folder is unchanged.").arg(*folder)
                                         : QStringLiteral(" Your files are unchanged.");
        const QString text = QStringLiteral("I didn't actually move any files. ")
                             + (narration ? QStringLiteral("I narrated what I was about to do but never called the move tool.")
                                          : QStringLiteral("I read your folder but didn't perform any moves before stopping."))
                             + unchanged + QStringLiteral("\n\nTry again with the same prompt — no new permissions needed.");
        // Stays a success, so the corrected text is shown as the task's result and the cited links
        // are kept.
        return Outcome::succeeded(text, outcome.citedUrls);
    }
    if (actualMovesLogged < 5 && narration) {
        const QString text = QStringLiteral("Partial — I got %1 file%2 moved before stopping mid-thought. Ask me again to continue.")
                                 .arg(actualMovesLogged)
                                 .arg(actualMovesLogged == 1 ? QString() : QStringLiteral("s"));
        return Outcome::succeeded(text, outcome.citedUrls);
    }
    return outcome;
}

QString TaskSupervisor::chatBubbleForResult(const QString &text, const QString &, const QUuid &taskId)
{
    const QString trimmed = text.trimmed();
    // A long or multi-paragraph result is reduced to its first sentence: "Sorted 12 files."
    // followed by a blank line and a list becomes "Done — Sorted 12 files." The full text remains
    // on the task.
    const QString body = Graphemes::count(trimmed) > 280 || trimmed.contains(QLatin1String("\n\n"))
                             ? QStringLiteral("Done — ") + shortForm(trimmed)
                             : trimmed;
    // Appended after the shortening, so the marker that links the bubble to its task cannot be cut
    // off.
    return body + QStringLiteral(" [[TASK:") + upperUuid(taskId) + QStringLiteral("]]");
}

// Decided from the prompt's wording alone. The test is narrower than isOrganisingRequest: "sort
// my", "move" and "rename" lead to no offer.
std::optional<QString> TaskSupervisor::nextStepSuggestion(const AgentTask &task)
{
    const QString prompt = task.prompt.toLower();
    const bool tidy = containsAny(prompt, {"organi", "clean", "tidy"});
    if (!tidy)
        return std::nullopt;
    // Checked first, so a prompt naming both Downloads and the desktop gets the Documents offer.
    if (prompt.contains(QLatin1String("downloads")))
        return QStringLiteral("I noticed your Documents folder could use the same once-over — want me to do that next?");
    if (prompt.contains(QLatin1String("desktop")))
        return QStringLiteral("Your Downloads folder looks busy too — want me to tidy that next?");
    return std::nullopt;
}

void TaskSupervisor::postCompletionToChat(const AgentTask &task)
{
    if (!task.conversationId || !conversationStore)
        return;
    const QUuid conversationId = *task.conversationId;
    switch (task.status) {
    case AgentTask::Status::Succeeded:
        // An empty result adds no bubble, yet the follow-up offer below can still be posted.
        if (task.result && !task.result->isEmpty())
            conversationStore->appendTo(conversationId, assistantMessage(chatBubbleForResult(*task.result, task.title, task.id), now()));
        if (const std::optional<QString> offer = nextStepSuggestion(task))
            conversationStore->appendTo(conversationId, assistantMessage(*offer, now()));
        break;
    case AgentTask::Status::Failed:
    case AgentTask::Status::Cancelled:
        // A task that ended without an error text gets a general sentence, so the chat is not left
        // with a bare "Hit a snag".
        conversationStore->appendTo(conversationId,
                                    assistantMessage(QStringLiteral("Hit a snag — ") + task.error.value_or(QStringLiteral("I had to bail on this one.")), now()));
        break;
    case AgentTask::Status::Pending:
    case AgentTask::Status::Running:
        break;
    }
}
