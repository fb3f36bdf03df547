#pragma once

#include "agent/AgentOutputParser.h"
#include "agent/AgentRequest.h"
#include "app/cloud/RequestScope.h"
#include "platform/CancellationToken.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class LocalTools;
class MemoryStore;
class MessageLogStore;
class PassiveMemoryExtractor;
class SkillLoader;

// Runs one agent task from start to finish: builds the system prompt (persona, memory, skills,
// tool guide), then talks to the Messages API turn by turn, one request at a time, running the
// local tools the model asks for and sending their results back, until the model answers
// without tools or the turn ceiling is reached. One agent per task; `run` is called once.
//
// Lives on the main thread. The caller's token ends a run at once: the request in flight is
// aborted, a tool or question still running is left to finish unobserved, and nothing more is
// sent.
class BackgroundTaskAgent : public QObject
{
    Q_OBJECT

public:
    struct Outcome {
        enum class Kind { succeeded, failed, timeout };
        Kind kind = Kind::failed;
        QString text;          // succeeded: the answer
        QStringList citedUrls; // succeeded: sorted, each once
        QString message;       // failed: why

        static Outcome succeeded(QString text, QStringList urls) { return {Kind::succeeded, std::move(text), std::move(urls), {}}; }
        static Outcome failed(QString message) { return {Kind::failed, {}, {}, std::move(message)}; }
        static Outcome timeout() { return {Kind::timeout, {}, {}, {}}; }
    };

    struct RunAudit {
        // One tool call of the run and the text it answered.
        struct ToolCall {
            QString name;
            QString result;
            bool operator==(const ToolCall &other) const = default;
        };
        QHash<QString, int> toolCallCounts;
        QList<ToolCall> toolCalls; // in the order they ran
        bool hitMaxTurns = false;
        QString stoppedReason;
    };

    // Asks the user one question and returns the answer.
    using AskUser = std::function<QCoro::Task<QString>(QString question)>;

    struct Services {
        MemoryStore *memory = nullptr;              // null: MemoryStore::shared()
        MessageLogStore *messageLog = nullptr;      // null: MessageLogStore::shared()
        PassiveMemoryExtractor *extractor = nullptr; // null: PassiveMemoryExtractor::shared()
        SkillLoader *skills = nullptr;              // null: SkillLoader::shared()
        LocalTools *tools = nullptr;                // null: LocalTools::shared()
        AgentRequest::Options request;
    };

    static constexpr int maxTurns = 30;
    static inline const QString largeModel = QStringLiteral("claude-sonnet-4-6");
    static inline const QString cancelledMessage = QStringLiteral("The task was cancelled.");

    explicit BackgroundTaskAgent(QObject *parent = nullptr);
    explicit BackgroundTaskAgent(Services services, QObject *parent = nullptr);

    const RunAudit &lastAudit() const { return m_lastAudit; }
    const std::optional<AgentOutputParser::Result> &lastParsedOutput() const { return m_lastParsedOutput; }

    // Never throws. `scope` gives the proxy's task-id header; `cancel` ends the run at once.
    QCoro::Task<Outcome> run(QString prompt, std::optional<QString> priorContext, std::optional<QString> taskId,
                             QString modelId, AskUser askUser, RequestScope scope = {}, CancellationToken cancel = {});

    // The pieces of a run, exposed for their tests.
    // Neither the guide nor the list names the tools this run cannot use.
    static QString systemPrompt(const QString &soul, const QString &memory, const QString &skillsBlock, bool canAskUser,
                                const QSet<QString> &unavailableTools = {});
    static nlohmann::json initialMessages(const QString &prompt, const std::optional<QString> &priorContext);
    static nlohmann::json toolList(bool canAskUser, const QSet<QString> &unavailableTools = {});
    static const nlohmann::json &askUserDefinition();
    static QString chooseModel(const QString &prompt, const QString &requested);

private:
    QCoro::Task<Outcome> loop(QString prompt, std::optional<QString> taskId, QString model, AskUser askUser,
                              RequestScope scope, CancellationToken cancel, std::optional<QString> devApiKey,
                              QString system, nlohmann::json messages, nlohmann::json tools);

    MemoryStore &memory() const;
    MessageLogStore &messageLog() const;
    PassiveMemoryExtractor &extractor() const;
    SkillLoader &skills() const;
    LocalTools &localTools() const;

    Services m_services;
    AgentRequest m_request;
    RunAudit m_lastAudit;
    std::optional<AgentOutputParser::Result> m_lastParsedOutput;
};
