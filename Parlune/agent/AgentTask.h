#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One background job of the agent, as the supervisor lists it.
struct AgentTask {
    enum class Status { Pending, Running, Done, Failed, Cancelled };

    QUuid id;
    QString title;
    QString prompt;
    std::optional<QUuid> conversationId;
    std::optional<QString> priorContext;
    Status status = Status::Pending;
    // The question the agent waits on the user for; absent when it waits for nothing.
    std::optional<QString> pendingQuestion;
    QDateTime createdAt;
};
