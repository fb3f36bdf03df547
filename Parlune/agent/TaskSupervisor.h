#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>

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

    // Hands the user's answer to the task when it waits for one.
    void respond(const QUuid &taskId, const QString &message);

Q_SIGNALS:
    void responded(const QUuid &taskId, const QString &message);

private:
    TaskSupervisor();
};
