#pragma once

#include "platform/AudioBuffer.h"
#include "platform/SpeechRecognizer.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

// Turns live microphone audio into one growing text for as long as it runs. Recognition goes in
// cycles: each has its own request and task, and a new one starts whenever the current one gives
// its final text or reports that it heard nothing. The finals of finished cycles are kept and the
// current cycle's text is appended, so observers see one continuous transcript.
//
// Everything but `audioThreadRequest()` and `appendAudio()` belongs to the main thread.
class ContinuousSpeechRecognizer : public QObject
{
    Q_OBJECT
    // The composed finals of all finished cycles followed by the current cycle's latest text.
    Q_PROPERTY(QString livePartialText READ livePartialText NOTIFY livePartialTextChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    // The last message for the user; a null text when there is none.
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    // Uses the recogniser service installed for the application.
    explicit ContinuousSpeechRecognizer(QObject *parent = nullptr);
    explicit ContinuousSpeechRecognizer(std::shared_ptr<SpeechRecognizer::Service> service, QObject *parent = nullptr);
    ~ContinuousSpeechRecognizer() override;

    QString livePartialText() const { return m_livePartialText; }
    bool isRunning() const { return m_isRunning; }
    QString lastError() const { return m_lastError; }

    // True when running afterwards.
    QCoro::Task<bool> start();
    void stop();

    // Any thread: the current cycle's request, or none. Audio goes in through appendAudio(), which
    // never hands a buffer to a cycle that has already passed on what it did not hear.
    std::shared_ptr<SpeechRecognizer::LiveTask> audioThreadRequest() const;
    // Any thread: appends a microphone buffer to the current request; dropped when there is none.
    void appendAudio(const AudioBufferPtr &buffer) const;

    // Joins two texts, each trimmed, with one space; an empty side gives the other one alone.
    static QString compose(const QString &prior, const QString &current);

signals:
    void livePartialTextChanged();
    void isRunningChanged();
    void lastErrorChanged();

private:
    void startNewRecognitionCycle();
    void handle(quint64 generation, const SpeechRecognizer::Event &event);
    void setLivePartialText(const QString &text);
    void setLastError(const QString &text);
    void setRunning(bool running);

    std::shared_ptr<SpeechRecognizer::Service> m_service;
    QString m_livePartialText;
    bool m_isRunning = false;
    QString m_lastError;
    std::unique_ptr<SpeechRecognizer> m_recognizer;
    // The current cycle's recognition; the platform's live task is also the request that takes
    // the audio, which the audio thread reads through m_audioThreadRequest.
    std::shared_ptr<SpeechRecognizer::LiveTask> m_task;
    QString m_accumulatedFinal;
    // Counts cycles, starts and stops: a callback tagged with an older number belongs to a cycle
    // that was replaced, cancelled or stopped, and is dropped.
    quint64 m_generation = 0;
    // Counts stop() calls, so a start() that was waiting for authorisation sees it was called off.
    quint64 m_stops = 0;
    // Lets callbacks that arrive on other threads find out, on the main thread, whether this
    // object still exists.
    std::shared_ptr<ContinuousSpeechRecognizer *> m_self;

    mutable QMutex m_requestLock;
    std::shared_ptr<SpeechRecognizer::LiveTask> m_audioThreadRequest;
};
