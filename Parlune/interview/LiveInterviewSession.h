#pragma once

#include "interview/InterviewSession.h"
#include "interview/InterviewTranscript.h"
#include "platform/Scheduler.h"
#include "platform/SpeechEngine.h"
#include "platform/SpeechRecognizer.h"
#include "voice/live/SharedMicCapture.h"
#include "voice/live/SystemAudioCapture.h"
#include "voice/live/VoiceActivityDetector.h"

#include <QByteArray>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AppleSpeechClient;
class Clock;
class ContinuousSpeechRecognizer;
class LocalWhisperClient;
class UtteranceChunker;

// The interview session with its two channels: the user's microphone, recognised live as "Me",
// and what the computer plays (the other side of the call), cut into utterances and transcribed
// one by one as "Interviewer". While the other side speaks, the microphone is not fed to the
// recogniser, so the speakers' echo does not come back as the user's words.
class LiveInterviewSession final : public InterviewSession
{
    Q_OBJECT

public:
    // The microphone tap the session registers its two consumers with.
    struct Microphone {
        std::function<bool()> start;
        std::function<void()> stop;
        std::function<qint64(SharedMicCapture::Consumer)> addConsumer;
        std::function<void(qint64)> removeConsumer;
    };

    // Everything the session talks to; empty members take the application's own.
    struct Services {
        Microphone microphone;                                // empty: a tap of its own on the default input
        SystemAudioCapture::SourceFactory systemAudio;        // empty: microphone-only sessions
        std::shared_ptr<SpeechRecognizer::Service> speech;    // the live recogniser and the fallback
        SpeechEngine::Factory whisperEngine;                  // the on-device model
        std::function<QCoro::Task<bool>()> microphonePermission; // empty: MicPermissionGate
        QString utteranceFolder;                              // empty: the private temporary folder
        const Clock *clock = nullptr;
        Scheduler *scheduler = nullptr;
    };

    static inline const QString micDeniedMessage = QStringLiteral(
        "Microphone permission denied. System Settings → Privacy & Security → Microphone → enable Parlune.");
    static inline const QString micFailedMessage = QStringLiteral("Couldn't open the microphone.");
    static inline const QString speechNote = QStringLiteral(
        " Speech Recognition isn't authorised — enable in System Settings → Privacy & Security → Speech Recognition.");
    static inline const QString micOnlyMessage = QStringLiteral(
        "Mic-only mode (Screen Recording permission missing — interviewer's voice won't be captured). Grant in "
        "System Settings → Privacy & Security → Screen Recording.");
    static inline const QString modelLoadingNote = QStringLiteral(
        "The on-device speech model is not loaded yet (it downloads in the background): until it is, INTERVIEWER "
        "sentences come from a simpler English-only recogniser.");
    // What a failed model means and what to do, in one sentence; the loader's own error (a
    // repository, a time stamp) is in the log.
    static inline const QString modelNotDownloadedNote = QStringLiteral(
        "Parlune could not download its speech model, so INTERVIEWER sentences come from a simpler English-only "
        "recogniser; check the internet connection, and Parlune tries the download again when you next start an "
        "interview, at most every half hour.");
    static inline const QString modelNotLoadedNote = QStringLiteral(
        "Parlune could not load its speech model, so INTERVIEWER sentences come from a simpler English-only "
        "recogniser; it tries again when you next start an interview.");
    static constexpr double meTurnIdleMs = 1500;
    // A WAV header and at most a tenth of a second of 16 kHz 16-bit samples: not worth a transcription.
    static constexpr qint64 shortestUtteranceBytes = 3244;

    // The other side's voice-activity settings: more sensitive than the default, since call audio
    // arrives quieter than a microphone close to the mouth.
    static VoiceActivityDetector::Config interviewerVadConfig();

    explicit LiveInterviewSession(QObject *parent = nullptr);
    explicit LiveInterviewSession(Services services, QObject *parent = nullptr);
    ~LiveInterviewSession() override;

    bool isRunning() const override { return m_isRunning; }
    std::optional<QDateTime> startedAt() const override { return m_startedAt; }
    std::optional<QString> lastError() const override { return m_lastError; }
    bool systemAudioActive() const override { return m_systemAudioActive; }
    float micLevel() const override { return m_micLevel; }
    int sysAudioBuffers() const override { return m_sysAudioBuffers; }
    int sysAudioUtterances() const override { return m_sysAudioUtterances; }
    QString speechModelNote() const override;
    QList<InterviewTurn> turns() const override { return m_transcript.turns(); }

    QCoro::Task<void> start() override;
    void stop() override;
    QString fullTranscript() const override { return m_transcript.fullTranscript(); }

    // The microphone gate: closed while the other side speaks.
    bool micGateOpen() const;
    LocalWhisperClient *localWhisper() const { return m_localWhisper; }
    // Transcribes with the application's one on-device model instead of a client of its own, so
    // the weights are loaded once. Only before the first start; the client stays its owner's.
    void shareWhisper(LocalWhisperClient *client);
    ContinuousSpeechRecognizer *liveRecognizer() const { return m_liveRecognizer; }

    // The recogniser's whole live text arrives here with every change.
    void handleLiveMeText(const QString &text);
    void finalizeLiveMeTurn();
    // A finished utterance of the other side: transcribed, then the file is deleted. Its text joins
    // the transcript only while no later session has started since it was heard (`heardIn`, the
    // session's generation then; none: the one running now).
    QCoro::Task<void> transcribeInterviewerUtterance(QString wavPath, std::optional<quint64> heardIn = std::nullopt);

private:
    struct AudioSide;

    QCoro::Task<void> startRecognizer();
    void addInterviewerText(const QString &text);
    void speechStateChanged(bool speaking);
    void systemBufferArrived();
    void setLastError(std::optional<QString> error);
    // Once the session has ended and its last utterance is transcribed, the recogniser's models
    // (the largest thing an interview loads) are freed; the next interview loads them again.
    void releaseModelsWhenIdle();
    QDateTime now() const;

    Services m_services;
    const Clock &m_clock;
    Scheduler &m_scheduler;
    std::unique_ptr<SharedMicCapture> m_ownMic;
    ContinuousSpeechRecognizer *m_liveRecognizer;
    LocalWhisperClient *m_localWhisper;
    AppleSpeechClient *m_appleFallback;
    InterviewTranscript m_transcript;

    bool m_isRunning = false;
    bool m_starting = false;
    std::optional<QString> m_lastError;
    std::optional<QDateTime> m_startedAt;
    bool m_systemAudioActive = false;
    float m_micLevel = 0;
    int m_sysAudioBuffers = 0;
    int m_sysAudioUtterances = 0;
    int m_transcribing = 0;
    std::optional<qint64> m_micConsumerSpeech;
    std::optional<qint64> m_micConsumerLevel;
    std::optional<Scheduler::Id> m_meTurnIdleTimer;

    // What the audio threads touch, shared with their callbacks so that none outlives it.
    std::shared_ptr<AudioSide> m_audio;
    std::unique_ptr<UtteranceChunker> m_systemChunker;
    // Declared after the chunker it feeds, so it stops delivering before the chunker goes.
    std::unique_ptr<SystemAudioCapture> m_systemAudio;
};
