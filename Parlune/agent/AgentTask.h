#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// One background job handed to the agent: what was asked, which conversation hears of it, how
// far it has come and what came of it. A plain value; the supervisor holds the live list.
struct AgentTask {
    enum class Status { Pending, Running, Succeeded, Failed, Cancelled };
    static QString toString(Status status);
    // Exact raw values only ("Cancelled" is not a status).
    static std::optional<Status> statusFromString(const QString &text);

    // Why a stored record could not be read.
    struct DecodeError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    QUuid id;
    QString title;
    QString prompt;
    Status status = Status::Pending;
    std::optional<QString> result;
    QStringList citedUrls;
    std::optional<QString> error;
    // When the task was queued, not when it began to run.
    QDateTime startedAt;
    std::optional<QDateTime> completedAt;
    // Stored and compared; nothing sets it yet.
    bool seen = false;
    std::optional<QUuid> conversationId;
    std::optional<QString> pendingQuestion;
    std::optional<QString> priorContext;
    QStringList suggestedActions;

    // A new pending record with a fresh id.
    static AgentTask make(QString title, QString prompt, std::optional<QUuid> conversationId,
                          std::optional<QString> priorContext, QDateTime now);

    bool isFinished() const { return status == Status::Succeeded || status == Status::Failed || status == Status::Cancelled; }
    // The id as the rest of the system writes it: 36 upper-case characters.
    QString idText() const;

    bool operator==(const AgentTask &other) const = default;
};

// The record as tasks.json holds it. Reading is strict: every required key must be there with
// its JSON type, and dates must be whole seconds in UTC; otherwise DecodeError.
void to_json(nlohmann::ordered_json &json, const AgentTask &task);
void from_json(const nlohmann::ordered_json &json, AgentTask &task);
