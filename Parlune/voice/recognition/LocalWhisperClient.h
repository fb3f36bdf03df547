#pragma once

#include "platform/SpeechEngine.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Whole-clip transcription on this machine. The model loads once per instance (in the
// background at launch) and is kept for the whole run. Main thread only; the engine's work
// runs on the instance's own serial queue.
class LocalWhisperClient : public QObject
{
    Q_OBJECT
    // "idle", "loading", "ready" or "failed: <error>", for views; C++ reads status().
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)

public:
    struct Status {
        enum class Kind { Idle, Loading, Ready, Failed };
        Kind kind = Kind::Idle;
        QString error; // the load's error text, for Failed

        static Status failed(QString text) { return {Kind::Failed, std::move(text)}; }
        bool operator==(const Status &other) const = default;
    };

    class ClientError : public std::exception
    {
    public:
        enum class Kind { TranscribeFailed, AudioWriteFailed, ModelNotReady };
        ClientError(Kind kind, QString engineName, QString detail = {});
        Kind kind() const { return m_kind; }
        QString detail() const { return m_detail; }
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        Kind m_kind;
        QString m_engineName;
        QString m_detail;
        QByteArray m_what;
    };

    using HintSource = std::function<QString()>;

    // The engine installed for the application; `hint` gives the words that steer the decoding
    // (the personal vocabulary's, which the caller owns).
    explicit LocalWhisperClient(HintSource hint, QObject *parent = nullptr);
    LocalWhisperClient(SpeechEngine::Factory makeEngine, HintSource hint, QObject *parent = nullptr);
    ~LocalWhisperClient() override;

    Status status() const { return m_status; }
    QString statusText() const;
    QString engineName() const;
    static inline const QString modelName = QStringLiteral("openai_whisper-large-v3-v20240930_turbo");
    static SpeechEngine::DecodingOptions decodingOptions(std::optional<QString> languageHint);

    // Loads the model unless it is loaded or loading; never fails (the outcome is in status).
    QCoro::Task<void> ensureLoaded();
    // Transcribes a whole WAV file's bytes; the text may be empty. Throws ClientError.
    QCoro::Task<QString> transcribe(QByteArray wav, std::optional<QString> languageHint = std::nullopt);

Q_SIGNALS:
    void statusChanged();

private:
    void setStatus(Status status);

    SpeechEngine::Factory m_makeEngine;
    HintSource m_hint;
    Status m_status;
    // The engine being loaded or loaded; `m_pipe` becomes true once it is ready.
    std::shared_ptr<SpeechEngine> m_engine;
    bool m_pipe = false;
    QString m_engineName;
    // One thread: decoders are not re-entrant, and the dictation and the AI command share
    // this instance. Declared last so it is destroyed (and waits for its work) first.
    QThreadPool m_queue;
};
