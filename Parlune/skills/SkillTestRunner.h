#pragma once

#include "platform/Scheduler.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class Clock;
class CodexAgent;
class SkillLoader;
class TaskSupervisor;

// Runs every built-in skill's sample prompt for real and tracks each outcome: one after another
// through the coding-agent program when it and its key are there, otherwise as ordinary agent
// tasks that the runner watches until they end or the run's time is up. Main thread only.
class SkillTestRunner : public QObject
{
    Q_OBJECT

public:
    struct Outcome {
        enum class Kind { failed, skipped, pending, running, passed, timedOut };
        Kind kind = Kind::pending;
        QString text; // failed: why; skipped: the reason

        static Outcome failed(QString why) { return {Kind::failed, std::move(why)}; }
        static Outcome skipped(QString reason) { return {Kind::skipped, std::move(reason)}; }
        static Outcome running() { return {Kind::running, {}}; }
        static Outcome passed() { return {Kind::passed, {}}; }
        static Outcome timedOut() { return {Kind::timedOut, {}}; }
        bool isUnfinished() const { return kind == Kind::pending || kind == Kind::running; }
        bool operator==(const Outcome &) const = default;
    };

    struct Result {
        QString skillId;
        QString friendlyName;
        std::optional<QString> samplePrompt; // absent for a skipped skill
        std::optional<QUuid> taskId;         // agent route only
        Outcome outcome;
        std::optional<QDateTime> finishedAt;
        bool operator==(const Result &) const = default;
    };

    using SecretLookup = std::function<std::optional<QString>(const QString &name)>;

    struct Services {
        SkillLoader *loader = nullptr;         // null: SkillLoader::shared()
        TaskSupervisor *supervisor = nullptr;  // null: TaskSupervisor::shared()
        const CodexAgent *codex = nullptr;     // null: CodexAgent::shared()
        SecretLookup secret;                   // null: AppBundleConfiguration::secret
        Scheduler *scheduler = nullptr;        // null: the event loop's
        const Clock *clock = nullptr;          // null: the system clock
    };

    static inline const QString codexModel = QStringLiteral("gpt-5");
    static constexpr double codexTimeoutSeconds = 240;
    static constexpr double pollIntervalMs = 1500;
    static constexpr qint64 watchLimitMs = 390'000;
    static inline const QString noSamplePrompt = QStringLiteral("No sample prompt configured");
    static inline const QString testTitlePrefix = QStringLiteral("[Test] ");

    static SkillTestRunner &shared();
    explicit SkillTestRunner(Services services, QObject *parent = nullptr);

    const QList<Result> &results() const { return m_results; }
    bool isRunning() const { return m_running; }

    // Starts a run and returns at once; ignored while one runs.
    void runAll();

Q_SIGNALS:
    void resultsChanged();
    void isRunningChanged();

private:
    static QCoro::Task<void> start(QPointer<SkillTestRunner> self);
    static QCoro::Task<void> runCodexSerially(QPointer<SkillTestRunner> self);
    void buildResults(bool useCodex);
    void watchStep();
    void poll();
    void updateOutcomes();
    void finishWatch();
    void setRunning(bool running);
    void setResult(qsizetype index, const Result &result);

    SkillLoader &loader() const;
    TaskSupervisor &supervisor() const;
    const CodexAgent &codex() const;

    Services m_services;
    Scheduler &m_scheduler;
    const Clock &m_clock;
    QList<Result> m_results;
    bool m_running = false;
    qint64 m_watchStartedMs = 0;
};
