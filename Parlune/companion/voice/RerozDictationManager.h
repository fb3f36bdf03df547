#pragma once

#include "companion/voice/DictationAudioInput.h"
#include "platform/CancellationToken.h"
#include "platform/MicrophoneAccess.h"
#include "platform/SpeechRecognizer.h"
#include "voice/providers/RerozTranscriptionProvider.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

enum class RerozDictationStartSource { MicrophoneButton, KeyboardShortcut };
QString toString(RerozDictationStartSource source);

enum class RerozDictationPermissionProblem { MicrophoneAccessDenied, SpeechRecognitionDenied };

struct RerozDictationDraftCallbacks {
    std::function<void(const QString &)> updateDraftText;
    std::function<void(const QString &)> submitDraftText;
};

// The companion's push-to-talk dictation: while the shortcut is held the microphone streams into
// the chosen transcription provider; on release the final transcript is joined onto the caller's
// draft and handed back through its callbacks. Lives on the main thread; only the audio tap runs
// on the audio thread. Failures become short lower-case messages in lastErrorMessage.
class RerozDictationManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecordingFromMicrophoneButton READ isRecordingFromMicrophoneButton NOTIFY flagsChanged)
    Q_PROPERTY(bool isRecordingFromKeyboardShortcut READ isRecordingFromKeyboardShortcut NOTIFY flagsChanged)
    Q_PROPERTY(bool isKeyboardShortcutSessionActiveOrFinalizing READ isKeyboardShortcutSessionActiveOrFinalizing NOTIFY flagsChanged)
    Q_PROPERTY(bool isFinalizingTranscript READ isFinalizingTranscript NOTIFY flagsChanged)
    Q_PROPERTY(bool isPreparingToRecord READ isPreparingToRecord NOTIFY flagsChanged)
    Q_PROPERTY(double currentAudioPowerLevel READ currentAudioPowerLevel NOTIFY currentAudioPowerLevelChanged)
    Q_PROPERTY(QList<double> recordedAudioPowerHistory READ recordedAudioPowerHistory NOTIFY recordedAudioPowerHistoryChanged)
    Q_PROPERTY(QString transcriptionProviderDisplayName READ transcriptionProviderDisplayName CONSTANT)
    Q_PROPERTY(QString lastErrorMessage READ lastErrorMessageText NOTIFY lastErrorMessageChanged)

public:
    static constexpr int historyLength = 44;
    static constexpr double historyFloor = 0.02;

    struct Dependencies {
        std::unique_ptr<RerozTranscriptionProvider> provider; // none: the factory's choice
        DictationAudioInput::Factory makeAudioInput;          // none: the default microphone
        std::shared_ptr<MicrophoneAccess> microphone;         // none: always authorised
        std::shared_ptr<SpeechRecognizer::Service> speech;    // none: the installed service
    };

    explicit RerozDictationManager(QObject *parent = nullptr);
    explicit RerozDictationManager(Dependencies dependencies, QObject *parent = nullptr);
    ~RerozDictationManager() override;

    bool isRecordingFromMicrophoneButton() const { return m_isRecordingFromMicrophoneButton; }
    bool isRecordingFromKeyboardShortcut() const { return m_isRecordingFromKeyboardShortcut; }
    bool isKeyboardShortcutSessionActiveOrFinalizing() const { return m_isKeyboardShortcutSessionActiveOrFinalizing; }
    bool isFinalizingTranscript() const { return m_isFinalizingTranscript; }
    bool isPreparingToRecord() const { return m_isPreparingToRecord; }
    double currentAudioPowerLevel() const { return m_currentAudioPowerLevel; }
    QList<double> recordedAudioPowerHistory() const { return m_recordedAudioPowerHistory; }
    std::optional<QDateTime> microphoneButtonRecordingStartedAt() const { return m_microphoneButtonRecordingStartedAt; }
    QString transcriptionProviderDisplayName() const { return m_transcriptionProviderDisplayName; }
    std::optional<QString> lastErrorMessage() const { return m_lastErrorMessage; }
    QString lastErrorMessageText() const { return m_lastErrorMessage.value_or(QString()); }
    std::optional<RerozDictationPermissionProblem> currentPermissionProblem() const { return m_currentPermissionProblem; }
    RerozTranscriptionProvider &transcriptionProvider() const { return *m_transcriptionProvider; }

    bool isDictationInProgress() const;
    bool needsInitialPermissionPrompt() const;

    // Returns when the start attempt has ended. `cancel` is the caller's task cancellation.
    QCoro::Task<void> startPushToTalkFromKeyboardShortcut(QString currentDraftText,
                                                          std::function<void(const QString &)> updateDraftText,
                                                          std::function<void(const QString &)> submitDraftText,
                                                          CancellationToken cancel = {});
    QCoro::Task<void> startPushToTalk(RerozDictationStartSource startSource, QString currentDraftText,
                                      std::function<void(const QString &)> updateDraftText,
                                      std::function<void(const QString &)> submitDraftText,
                                      bool shouldAutomaticallySubmitFinalDraftOnStop, CancellationToken cancel = {});
    void stopPushToTalk(RerozDictationStartSource expectedStartSource);
    void cancelCurrentDictation(bool preserveDraftText);

    QStringList contextualKeyterms;
    QStringList buildTranscriptionKeyterms() const;
    // The draft before this dictation joined with the transcribed text.
    QString composeDraftText(const QString &transcribedText) const;
    // The error's own description unless empty or the platform's generic text, else `fallback`.
    static QString userFacingErrorMessage(std::exception_ptr error, const QString &fallback);
    // What a raw level does to the published level: max(level, 0.72 × previous).
    void updateAudioPowerLevel(double level);

Q_SIGNALS:
    void flagsChanged();
    void currentAudioPowerLevelChanged();
    void recordedAudioPowerHistoryChanged();
    void lastErrorMessageChanged();
    void currentPermissionProblemChanged();

private:
    void setFlag(bool &flag, bool value);
    void setLastErrorMessage(std::optional<QString> message);
    void setPermissionProblem(std::optional<RerozDictationPermissionProblem> problem);
    // The level, its history and the recording start back to a quiet microphone.
    void clearLevels();
    void resetSessionState();
    QCoro::Task<bool> requestMicrophoneAndSpeechPermissionsWithoutDuplicatePrompts();
    QCoro::Task<bool> requestMicrophoneAndSpeechPermissionsIfNeeded();
    QCoro::Task<bool> requestMicrophonePermissionIfNeeded();
    QCoro::Task<bool> requestSpeechRecognitionPermissionIfNeeded();
    QCoro::Task<void> startRecognitionSession();
    void handleRecognitionError(std::exception_ptr error);
    void appendRecordedAudioPowerSample(double sample);
    void finishCurrentDictationSessionIfNeeded(bool shouldSubmitFinalDraft);
    void stopAudio();
    void cancelActiveSession();
    void setActiveSession(RerozStreamingTranscriptionSessionPtr session);
    MicrophoneAccess::Status microphoneStatus() const;
    SpeechRecognizer::AuthorizationStatus speechStatus() const;
    static double rmsLevel(const AudioBuffer &buffer);

    bool m_isRecordingFromMicrophoneButton = false;
    bool m_isRecordingFromKeyboardShortcut = false;
    bool m_isKeyboardShortcutSessionActiveOrFinalizing = false;
    bool m_isFinalizingTranscript = false;
    bool m_isPreparingToRecord = false;
    double m_currentAudioPowerLevel = 0;
    QList<double> m_recordedAudioPowerHistory;
    std::optional<QDateTime> m_microphoneButtonRecordingStartedAt;
    QString m_transcriptionProviderDisplayName;
    std::optional<QString> m_lastErrorMessage;
    std::optional<RerozDictationPermissionProblem> m_currentPermissionProblem;
    std::unique_ptr<RerozTranscriptionProvider> m_transcriptionProvider;
    std::unique_ptr<DictationAudioInput> m_audioEngine;
    DictationAudioInput::Factory m_makeAudioInput;
    std::shared_ptr<MicrophoneAccess> m_microphone;
    std::shared_ptr<SpeechRecognizer::Service> m_speech;

    // Read by the audio thread's tap.
    mutable QMutex m_sessionLock;
    RerozStreamingTranscriptionSessionPtr m_activeTranscriptionSession;

    std::optional<RerozDictationStartSource> m_activeStartSource;
    std::optional<RerozDictationDraftCallbacks> m_draftCallbacks;
    QString m_draftTextBeforeCurrentDictation;
    QString m_latestRecognizedText;
    bool m_shouldAutomaticallySubmitFinalDraft = false;
    bool m_hasFinishedCurrentDictationSession = false;
    std::unique_ptr<QTimer> m_finalizeFallbackWorkItem;
    QUuid m_pendingStartRequestIdentifier = QUuid::createUuid();
    QDateTime m_lastRecordedAudioPowerSampleDate;
    // The running permission request: later callers wait for its answer.
    std::shared_ptr<std::optional<bool>> m_activePermissionAnswer;
    std::optional<QDateTime> m_lastPermissionRequestCompletedAt;

Q_SIGNALS:
    void permissionRequestFinished();
};
