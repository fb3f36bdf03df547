#pragma once

#include "interview/InterviewSession.h"

// An interview session whose running flag, start time and transcript the test sets; start() and
// stop() flip the flag the way the real session does.
class ScriptedInterview final : public InterviewSession
{
public:
    bool running = false;
    std::optional<QDateTime> started;
    QString transcript = QStringLiteral("Interviewer: why us?");
    int starts = 0;
    int stops = 0;

    bool isRunning() const override { return running; }
    std::optional<QDateTime> startedAt() const override { return started; }
    std::optional<QString> lastError() const override { return std::nullopt; }
    QCoro::Task<void> start() override
    {
        ++starts;
        set(true);
        co_return;
    }
    void stop() override
    {
        ++stops;
        set(false);
    }
    QString fullTranscript() const override { return transcript; }

    void set(bool on, std::optional<QDateTime> since = std::nullopt)
    {
        running = on;
        started = on ? since : std::nullopt;
        Q_EMIT changed();
    }
};
