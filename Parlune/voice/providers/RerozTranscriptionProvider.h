#pragma once

#include "platform/AudioBuffer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The error value every provider declares: one message, which is also its description.
// Errors of the platform (network, socket, recogniser, decoding) are passed on beside these.
class RerozTranscriptionError : public std::exception
{
public:
    explicit RerozTranscriptionError(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toUtf8())
    {
    }
    const QString &message() const { return m_message; }
    QString localizedDescription() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// One utterance of a streaming speech back end, held by reference by the caller.
class RerozStreamingTranscriptionSession
{
public:
    virtual ~RerozStreamingTranscriptionSession() = default;

    // How long the caller waits for the final transcript after requesting it.
    virtual double finalTranscriptFallbackDelaySeconds() const = 0;
    // Called on the audio thread with buffers in the microphone's own format.
    virtual void appendAudioBuffer(const AudioBufferPtr &buffer) = 0;
    virtual void requestFinalTranscript() = 0;
    virtual void cancel() = 0;

protected:
    // Sessions own threads that cannot be joined from themselves; whichever thread lets go of
    // the last reference, the session is destroyed on the application's main thread.
    template<typename T>
    static std::shared_ptr<T> adoptReleasingOnMainThread(T *session)
    {
        return std::shared_ptr<T>(session, [](T *doomed) {
            QCoreApplication *app = QCoreApplication::instance();
            if (!app || QThread::currentThread() == app->thread())
                delete doomed;
            else
                QMetaObject::invokeMethod(app, [doomed] { delete doomed; }, Qt::QueuedConnection);
        });
    }
};

using RerozStreamingTranscriptionSessionPtr = std::shared_ptr<RerozStreamingTranscriptionSession>;

// A long-lived speech-to-text back end; every push-to-talk opens one new session.
class RerozTranscriptionProvider
{
public:
    using TextCallback = std::function<void(const QString &)>;
    // The error is a provider's RerozTranscriptionError or the platform's own, unchanged.
    using ErrorCallback = std::function<void(std::exception_ptr)>;

    virtual ~RerozTranscriptionProvider() = default;

    virtual QString displayName() const = 0;
    // True when the OS recogniser is used, so the caller must hold that permission too.
    virtual bool requiresSpeechRecognitionPermission() const = 0;
    virtual bool isConfigured() const = 0;
    virtual std::optional<QString> unavailableExplanation() const = 0;

    // The callbacks run on a thread of the back end's choosing, never necessarily the caller's;
    // `onFinalTranscriptReady` runs at most once per session. Throws the provider's error.
    virtual QCoro::Task<RerozStreamingTranscriptionSessionPtr>
    startStreamingSession(QStringList keyterms, TextCallback onTranscriptUpdate,
                          TextCallback onFinalTranscriptReady, ErrorCallback onError) = 0;

    // The description of an error passed to `onError` or thrown by a start.
    static QString describe(std::exception_ptr error);
};
