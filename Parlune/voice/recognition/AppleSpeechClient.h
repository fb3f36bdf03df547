#pragma once

#include "platform/SpeechRecognizer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <vector>

// Transcribes one finished WAV clip with the operating system's speech recogniser: long
// silences cut out, on-device first, then one more attempt, each bounded by a safety net.
class AppleSpeechClient : public QObject
{
    Q_OBJECT

public:
    class ClientError : public std::exception
    {
    public:
        enum class Kind { AuthDenied, ReadWAV, Recognition, Unsupported, Empty, TimedOut };
        ClientError(Kind kind, QString detail = {}, int status = 0);
        Kind kind() const { return m_kind; }
        int status() const { return m_status; }
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        Kind m_kind;
        QString m_detail;
        int m_status;
        QByteArray m_what;
    };

    using Channels = std::vector<std::vector<float>>;

    // Uses the recogniser service installed for the application.
    explicit AppleSpeechClient(QObject *parent = nullptr);
    AppleSpeechClient(std::shared_ptr<SpeechRecognizer::Service> service, QObject *parent = nullptr);

    // The recognised text, never empty. Throws ClientError.
    QCoro::Task<QString> transcribe(QByteArray wav);

    // Gets the recogniser's models ready in the background for a clip about to come: the audio
    // is still being recorded while they load.
    void prepare();

    // Removes runs of silent 20 ms windows that last 250 ms or more.
    static Channels stripSilences(const Channels &buffer, double sampleRate);

    // How long an attempt may run before it is cancelled, and how long the recogniser then
    // has to answer before the attempt ends with TimedOut.
    void setSafetyNet(std::chrono::milliseconds limit, std::chrono::milliseconds grace);
    // Forgets the authorisation settled in this run (tests only).
    static void resetAuthorizationForTesting();

private:
    // Static so that nothing of the instance is touched across the waits.
    static QCoro::Task<QString> runRecognition(QString fileURL, SpeechRecognizer *recognizer, bool onDevice,
                                               std::chrono::milliseconds safetyNet, std::chrono::milliseconds grace);
    static QCoro::Task<SpeechRecognizer::AuthorizationStatus> ensureAuthorized(std::shared_ptr<SpeechRecognizer::Service> service);

    std::shared_ptr<SpeechRecognizer::Service> m_service;
    std::chrono::milliseconds m_safetyNet{30000};
    std::chrono::milliseconds m_grace{5000};
};
