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

    // What the transcript view draws; the test changes them and calls publish().
    QList<InterviewTurn> scriptedTurns;
    bool systemAudio = false;
    float level = 0;
    int buffers = 0;
    int utterances = 0;
    QList<InterviewTurn> turns() const override { return scriptedTurns; }
    bool systemAudioActive() const override { return systemAudio; }
    float micLevel() const override { return level; }
    int sysAudioBuffers() const override { return buffers; }
    int sysAudioUtterances() const override { return utterances; }
    QString modelNote;
    QString speechModelNote() const override { return modelNote; }
    void setLastError(std::optional<QString> error) { m_lastError = std::move(error); }
    void publish()
    {
        Q_EMIT changed();
        Q_EMIT levelChanged();
        Q_EMIT countersChanged();
    }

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
