#include "agent/TaskSupervisor.h"

#include "pill/ConversationStore.h"
#include "platform/Log.h"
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
