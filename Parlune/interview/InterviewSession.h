#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The live two-party interview session the pill starts, stops and asks for its transcript.
// Every published value announces its change through changed(). Main thread only.
class InterviewSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY changed)

public:
    using QObject::QObject;

    virtual bool isRunning() const = 0;
    // When the running session started; absent while stopped.
    virtual std::optional<QDateTime> startedAt() const = 0;
    // The message of the last start problem (a refusal, or a warning when only part started).
    virtual std::optional<QString> lastError() const = 0;
    QString lastErrorText() const { return lastError().value_or(QString()); }

    // Does nothing while running; problems are reported only through lastError().
    virtual QCoro::Task<void> start() = 0;
    virtual void stop() = 0;
    // The non-empty turns as "Me: …" or "Interviewer: …", joined by a blank line; "" without any.
    virtual QString fullTranscript() const = 0;

Q_SIGNALS:
    void changed();
};
