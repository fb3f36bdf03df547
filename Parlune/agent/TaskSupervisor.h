#pragma once

#include "agent/AgentOutputParser.h"
#include "agent/AgentTask.h"
#include "agent/BackgroundTaskAgent.h"
#include "app/cloud/RequestScope.h"
#include "platform/CancellationToken.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class ConversationStore;
struct TaskAnswerGate;
class UserNotificationCenter;

// The one queue through which background agent tasks enter, run and end. It keeps every task
// record (newest first) in Application Support/Brenvoll/tasks.json, runs at most three at a
// time, races each run against a time limit, checks an organising claim against the file-action
// log, reports the end into the task's conversation and by a notification, and carries the
// agent's questions to the user and the answers back.
//
// Main thread only.
class TaskSupervisor : public QObject
{
    Q_OBJECT

public:
    using Outcome = BackgroundTaskAgent::Outcome;
    using RunAudit = BackgroundTaskAgent::RunAudit;

    // What one agent run is given.
    struct RunRequest {
        QString prompt;
        std::optional<QString> priorContext;
        QString taskId; // upper-case UUID text
        QString modelId;
        // Empty for a task outside any conversation. Also the tools' confirm function.
        BackgroundTaskAgent::AskUser askUser;
        RequestScope scope;
        CancellationToken cancel;
    };
    // What one agent run leaves behind.
    struct AgentRun {
        Outcome outcome;
        RunAudit audit;
        std::optional<AgentOutputParser::Result> parsedOutput;
    };
    using AgentFactory = std::function<QCoro::Task<AgentRun>(RunRequest request)>;
    // The number of moves the file-action log holds for a task (upper-case id text).
    using MovesCounter = std::function<QCoro::Task<int>(QString taskId)>;

    struct Options {
        QString storageUrl;                                 // empty: defaultStorageUrl()
        std::chrono::milliseconds perTaskTimeout{300'000};
        AgentFactory runAgent;                              // null: a new BackgroundTaskAgent per run
        MovesCounter movesLogged;                           // null: the shared file-action log
        const Clock *clock = nullptr;                       // null: the system clock
    };

    static constexpr int maxConcurrent = 3;
    static constexpr qsizetype fileActionsExamined = 5000;
    // What a finished task keeps of its answer or failure: far more than any report, far less
    // than what a hostile reply could make of tasks.json.
    static constexpr qsizetype maxStoredTextLength = 32000;
    static inline const QString agentModel = QStringLiteral("claude-haiku-4-5-20251001");
    static inline const QString interruptedError = QStringLiteral("Interrupted by app restart.");
    static inline const QString timeoutError = QStringLiteral("Took longer than 5 minutes — bailed.");
    static inline const QString noResultError = QStringLiteral("no result");

    static inline const QString askCategoryIdentifier = QStringLiteral("com.tovrine.brenvoll.lune-agent.ask");
    static inline const QString replyActionIdentifier = QStringLiteral("REPLY");
    static inline const QString openDashboardActionIdentifier = QStringLiteral("OPEN_DASHBOARD");
    static inline const QString taskIdUserInfoKey = QStringLiteral("taskId");
    static inline const QString kindUserInfoKey = QStringLiteral("kind");
    // The question a question notification asks (UUID text): its reply answers that one only.
    static inline const QString questionIdUserInfoKey = QStringLiteral("questionId");

    // Runs each task with a new BackgroundTaskAgent over these services.
    static AgentFactory backgroundAgentFactory(BackgroundTaskAgent::Services services = {});

    static TaskSupervisor &shared();
    explicit TaskSupervisor(Options options, QObject *parent = nullptr);
    ~TaskSupervisor() override;

    static QString defaultStorageUrl();
    QString storageUrl() const { return m_storageUrl; }

    // Set once at launch.
    QPointer<ConversationStore> conversationStore;
    QPointer<UserNotificationCenter> notificationCenter;
    std::function<bool()> pillIsVisible = [] { return false; };
    std::function<void()> presentPill;

    // Newest first. Only the supervisor changes it; tasksChanged() follows every change.
    const QList<AgentTask> &tasks() const { return m_tasks; }
    virtual std::optional<AgentTask> task(const QUuid &id) const;

    // Queues a task, starts it when a place is free, and returns its id.
    virtual QUuid spawn(const QString &prompt, const QString &title, std::optional<QUuid> conversationId = std::nullopt,
                        std::optional<QString> priorContext = std::nullopt);

    // Hands the user's answer to the task that waits for one.
    virtual void respond(const QUuid &taskId, const QString &message);
    // A reply typed into a question's notification: it answers that question only, never one
    // the task asked after it was answered or ended elsewhere (logged and ignored then).
    void respondToQuestion(const QUuid &taskId, const QUuid &questionId, const QString &message);
    // The newest running task of the conversation that waits for an answer.
    virtual std::optional<AgentTask> pendingTask(const QUuid &conversationId) const;
    // Every running task of the conversation that waits for an answer, newest first.
    virtual QList<AgentTask> waitingTasks(const QUuid &conversationId) const;
    // Records and shows the agent's question, then waits for the answer ("" when released).
    QCoro::Task<QString> handleAskUser(QUuid taskId, QString question);

    // Registers the agent's category: a text reply ("REPLY") and "OPEN_DASHBOARD".
    static void registerNotificationCategories(UserNotificationCenter &center);
    QCoro::Task<void> requestNotificationPermissionIfNeeded();
    void fireQuestionNotification(const QUuid &taskId, const QString &question, const QUuid &questionId = {});
    void fireCompletionNotification(const AgentTask &task);

    // The review of a finished run: when the run's move tools tried and moved nothing, or stopped
    // mid-thought after a few moves, the claim is replaced by an honest text. A refusal, and a run
    // that never tried to move a file, keep their answer.
    static Outcome validateOutcome(const Outcome &outcome, const RunAudit &audit, int actualMovesLogged,
                                   const QString &prompt);
    static QString chatBubbleForResult(const QString &text, const QString &taskTitle, const QUuid &taskId);
    static std::optional<QString> nextStepSuggestion(const AgentTask &task);
    void postCompletionToChat(const AgentTask &task);

    // Drives still running (each holds a place until its completion).
    qsizetype activeAgentCount() const { return m_activeAgents.size(); }

Q_SIGNALS:
    void tasksChanged();
    // An answer arrived from the pill or a notification, whether or not a task waited for it.
    void responded(const QUuid &taskId, const QString &message);

protected:
    // For test doubles of the callers: over the default file, with the default agent.
    TaskSupervisor();

private:
    void load();
    void save();
    void runIfPossible();
    QCoro::Task<void> driveAgent(QUuid taskId);
    void complete(const QUuid &taskId, const Outcome &outcome, const std::optional<AgentOutputParser::Result> &parsed);
    // Answers the waiting question, if any, and takes its notification back; true when there was one.
    bool resumeQuestion(const QUuid &taskId, const QString &answer);
    void answer(const QUuid &taskId, const QString &message);
    void withdrawQuestionNotification(const QUuid &taskId);
    AgentTask *find(const QUuid &id);
    QDateTime now() const;

    static QCoro::Task<void> drive(QPointer<TaskSupervisor> self, QUuid taskId);
    static QCoro::Task<QString> askThrough(QPointer<TaskSupervisor> self, QUuid taskId, QString question);

    QString m_storageUrl;
    std::chrono::milliseconds m_perTaskTimeout;
    AgentFactory m_runAgent;
    MovesCounter m_movesLogged;
    const Clock *m_clock;

    QList<AgentTask> m_tasks;
    // The cancellation of each drive that has started and not yet completed.
    QHash<QUuid, CancellationToken> m_activeAgents;
    QHash<QUuid, std::shared_ptr<TaskAnswerGate>> m_pendingResponses;
    bool m_notificationPermissionAsked = false;
};
