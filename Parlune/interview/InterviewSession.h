#pragma once

#include "interview/InterviewTurn.h"

#include <QDateTime>
#include <QList>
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
    // The other side's channel captures (false: microphone only).
    Q_PROPERTY(bool systemAudioActive READ systemAudioActive NOTIFY changed)
    // Peak sample of the latest microphone buffer, 0…1.
    Q_PROPERTY(float micLevel READ micLevel NOTIFY levelChanged)
    // Counters of the other side's channel, never reset.
    Q_PROPERTY(int sysAudioBuffers READ sysAudioBuffers NOTIFY countersChanged)
    Q_PROPERTY(int sysAudioUtterances READ sysAudioUtterances NOTIFY countersChanged)
    // What the other side's sentences are transcribed with while the on-device model is not
    // loaded ("" once it is).
    Q_PROPERTY(QString speechModelNote READ speechModelNote NOTIFY changed)

public:
    using SpeakerRole = InterviewSpeakerRole;
    using QObject::QObject;

    virtual bool isRunning() const = 0;
    // When the running session started; absent while stopped.
    virtual std::optional<QDateTime> startedAt() const = 0;
    // The message of the last start problem (a refusal, or a warning when only part started).
    virtual std::optional<QString> lastError() const = 0;
    QString lastErrorText() const { return lastError().value_or(QString()); }

    virtual bool systemAudioActive() const { return false; }
    virtual float micLevel() const { return 0; }
    virtual int sysAudioBuffers() const { return 0; }
    virtual int sysAudioUtterances() const { return 0; }
    virtual QString speechModelNote() const { return {}; }
    // The transcript, oldest first.
    virtual QList<InterviewTurn> turns() const { return {}; }

    // Does nothing while running; problems are reported only through lastError().
    virtual QCoro::Task<void> start() = 0;
    virtual void stop() = 0;
    // The non-empty turns as "Me: …" or "Interviewer: …", joined by a blank line; "" without any.
    virtual QString fullTranscript() const = 0;

Q_SIGNALS:
    void changed();
    // Apart from changed(), since these move many times a second while audio flows.
    void levelChanged();
    void countersChanged();
};
