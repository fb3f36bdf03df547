#pragma once

#include "agent/AgentTask.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class ConversationStore;
class UserNotificationCenter;

// The process-wide queue of background agent tasks.
class TaskSupervisor : public QObject
{
    Q_OBJECT

public:
    static TaskSupervisor &shared();

    static inline const QString askCategoryIdentifier = QStringLiteral("com.tovrine.brenvoll.lune-agent.ask");
    static inline const QString replyActionIdentifier = QStringLiteral("REPLY");
    static inline const QString openDashboardActionIdentifier = QStringLiteral("OPEN_DASHBOARD");
    static inline const QString taskIdUserInfoKey = QStringLiteral("taskId");

    // Registers the agent's category: a text reply ("REPLY") and "OPEN_DASHBOARD".
    static void registerNotificationCategories(UserNotificationCenter &center);

    QPointer<ConversationStore> conversationStore;
    std::function<bool()> pillIsVisible;
    std::function<void()> presentPill;

    // Newest first.
    const QList<AgentTask> &tasks() const { return m_tasks; }
    // The first running task of the conversation that waits for the user's answer.
    virtual std::optional<AgentTask> pendingTask(const QUuid &conversationId) const;
    // Hands the user's answer to the task when it waits for one.
    virtual void respond(const QUuid &taskId, const QString &message);
    // Queues a job for the agent and returns its identifier.
    virtual QUuid spawn(const QString &prompt, const QString &title, std::optional<QUuid> conversationId,
                        std::optional<QString> priorContext);

Q_SIGNALS:
    void responded(const QUuid &taskId, const QString &message);

protected:
    TaskSupervisor();
    QList<AgentTask> m_tasks;
};
