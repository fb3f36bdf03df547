#pragma once

#include "interview/InterviewSession.h"

class Clock;

// Stands in for the interview session until its audio channels exist: it starts and stops,
// and its transcript stays empty.
class SilentInterviewSession final : public InterviewSession
{
    Q_OBJECT

public:
    explicit SilentInterviewSession(const Clock *clock = nullptr, QObject *parent = nullptr);

    bool isRunning() const override { return m_running; }
    std::optional<QDateTime> startedAt() const override { return m_startedAt; }
    std::optional<QString> lastError() const override { return std::nullopt; }

    QCoro::Task<void> start() override;
    void stop() override;
    QString fullTranscript() const override { return {}; }

private:
    const Clock &m_clock;
    bool m_running = false;
    std::optional<QDateTime> m_startedAt;
};
