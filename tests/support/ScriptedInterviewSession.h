#pragma once

#include "interview/InterviewSession.h"

// An interview session whose start outcome, running state and transcript a test sets: a refused
// start leaves it stopped with `startProblem` as its error; a start with a warning runs and keeps
// the warning; `set` switches it on or off directly, with the start time the view counts from.
class ScriptedInterviewSession final : public InterviewSession
{
public:
    enum class StartOutcome { Runs, Refused, RunsWithWarning };

    StartOutcome outcome = StartOutcome::Runs;
    QString startProblem;
    QString transcript;
    int starts = 0;
    int stops = 0;

    bool isRunning() const override { return m_running; }
    std::optional<QDateTime> startedAt() const override { return m_startedAt; }
    std::optional<QString> lastError() const override { return m_lastError; }

    QCoro::Task<void> start() override
    {
        ++starts;
        if (m_running)
            co_return;
        m_lastError.reset();
        if (outcome != StartOutcome::Runs)
            m_lastError = startProblem;
        if (outcome != StartOutcome::Refused) {
            m_running = true;
            m_startedAt = QDateTime::currentDateTimeUtc();
        }
        Q_EMIT changed();
    }
    void stop() override
    {
        ++stops;
        m_running = false;
        m_startedAt.reset();
        Q_EMIT changed();
    }
    QString fullTranscript() const override { return transcript; }

    void set(bool on, std::optional<QDateTime> since = std::nullopt)
    {
        m_running = on;
        m_startedAt = on ? since : std::nullopt;
        Q_EMIT changed();
    }

private:
    bool m_running = false;
    std::optional<QDateTime> m_startedAt;
    std::optional<QString> m_lastError;
};
