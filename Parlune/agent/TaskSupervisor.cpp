#include "agent/TaskSupervisor.h"

#include "pill/ConversationStore.h"
#include "platform/Log.h"

#include <QDateTime>
#include "platform/UserNotificationCenter.h"

PARLUNE_LOGGING_CATEGORY(lcTaskSupervisor, "TaskSupervisor")

TaskSupervisor &TaskSupervisor::shared()
{
    static TaskSupervisor *instance = new TaskSupervisor;
    return *instance;
}

TaskSupervisor::TaskSupervisor() = default;

void TaskSupervisor::registerNotificationCategories(UserNotificationCenter &center)
{
    UserNotificationCenter::Action reply{replyActionIdentifier, QStringLiteral("Reply"), true,
                                         QStringLiteral("Send"), QStringLiteral("Type a reply…")};
    UserNotificationCenter::Action open{openDashboardActionIdentifier, QStringLiteral("View in Dashboard"), false, {}, {}};
    center.setCategories({UserNotificationCenter::Category{askCategoryIdentifier, {reply, open}}});
}

void TaskSupervisor::respond(const QUuid &taskId, const QString &message)
{
    Log::line(lcTaskSupervisor(), QStringLiteral("Brenvoll TaskSupervisor: no task waiting for %1").arg(taskId.toString(QUuid::WithoutBraces)));
    Q_EMIT responded(taskId, message);
}

std::optional<AgentTask> TaskSupervisor::pendingTask(const QUuid &conversationId) const
{
    for (const AgentTask &task : m_tasks) {
        if (task.conversationId == conversationId && task.pendingQuestion && task.status == AgentTask::Status::Running)
            return task;
    }
    return std::nullopt;
}

QUuid TaskSupervisor::spawn(const QString &prompt, const QString &title, std::optional<QUuid> conversationId,
                            std::optional<QString> priorContext)
{
    AgentTask task;
    task.id = QUuid::createUuid();
    task.title = title;
    task.prompt = prompt;
    task.conversationId = conversationId;
    task.priorContext = std::move(priorContext);
    task.createdAt = QDateTime::currentDateTimeUtc();
    m_tasks.prepend(task);
    // The queue that runs tasks is not part of this build yet: the job is kept, not run.
    Log::line(lcTaskSupervisor(), QStringLiteral("Brenvoll TaskSupervisor: task %1 queued; no agent runs tasks yet")
                                      .arg(task.id.toString(QUuid::WithoutBraces)));
    return task.id;
}
