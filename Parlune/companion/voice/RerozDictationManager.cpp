#include "companion/voice/RerozDictationManager.h"

#include "app/AppBundleConfiguration.h"
#include "companion/voice/RerozTranscriptionProviderFactory.h"
#include "platform/Log.h"

#include <QPointer>
#include <QSet>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <cmath>

PARLUNE_LOGGING_CATEGORY(lcRerozDictation, "RerozDictationManager")

namespace {
const QString kGenericDescription = QStringLiteral("The operation couldn’t be completed.");

void say(const QString &line)
{
    Log::line(lcRerozDictation(), line);
}

QList<double> quietHistory()
{
    return QList<double>(RerozDictationManager::historyLength, RerozDictationManager::historyFloor);
}

QDateTime distantPast()
{
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}
} // namespace

QString toString(RerozDictationStartSource source)
{
    return source == RerozDictationStartSource::MicrophoneButton ? QStringLiteral("microphoneButton")
                                                                 : QStringLiteral("keyboardShortcut");
}

RerozDictationManager::RerozDictationManager(QObject *parent)
    : RerozDictationManager(Dependencies{}, parent)
{
}

RerozDictationManager::RerozDictationManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_recordedAudioPowerHistory(quietHistory())
    , m_transcriptionProvider(dependencies.provider ? std::move(dependencies.provider)
                                                    : RerozTranscriptionProviderFactory::makeDefaultProvider())
    , m_makeAudioInput(dependencies.makeAudioInput ? std::move(dependencies.makeAudioInput)
                                                   : DictationAudioInput::Factory(&DictationAudioInput::microphone))
    , m_microphone(std::move(dependencies.microphone))
    , m_speech(std::move(dependencies.speech))
    , m_lastRecordedAudioPowerSampleDate(distantPast())
{
    m_transcriptionProviderDisplayName = m_transcriptionProvider->displayName();
}

RerozDictationManager::~RerozDictationManager()
{
    if (m_audioEngine)
        m_audioEngine->stop();
    cancelActiveSession();
}

bool RerozDictationManager::isDictationInProgress() const
{
    return m_isPreparingToRecord || m_isRecordingFromMicrophoneButton || m_isRecordingFromKeyboardShortcut
        || m_isFinalizingTranscript;
}

MicrophoneAccess::Status RerozDictationManager::microphoneStatus() const
{
    return m_microphone ? m_microphone->authorizationStatus() : MicrophoneAccess::Status::Authorized;
}

SpeechRecognizer::AuthorizationStatus RerozDictationManager::speechStatus() const
{
    const std::shared_ptr<SpeechRecognizer::Service> service = m_speech ? m_speech : SpeechRecognizer::sharedService();
    return service ? service->authorizationStatus() : SpeechRecognizer::AuthorizationStatus::Denied;
}

bool RerozDictationManager::needsInitialPermissionPrompt() const
{
    if (microphoneStatus() == MicrophoneAccess::Status::NotDetermined)
        return true;
    return m_transcriptionProvider->requiresSpeechRecognitionPermission()
        && speechStatus() == SpeechRecognizer::AuthorizationStatus::NotDetermined;
}

void RerozDictationManager::setFlag(bool &flag, bool value)
{
    flag = value;
    Q_EMIT flagsChanged();
}

void RerozDictationManager::setLastErrorMessage(std::optional<QString> message)
{
    m_lastErrorMessage = std::move(message);
    Q_EMIT lastErrorMessageChanged();
}

void RerozDictationManager::setPermissionProblem(std::optional<RerozDictationPermissionProblem> problem)
{
    m_currentPermissionProblem = problem;
    Q_EMIT currentPermissionProblemChanged();
}

QCoro::Task<void> RerozDictationManager::startPushToTalkFromKeyboardShortcut(
    QString currentDraftText, std::function<void(const QString &)> updateDraftText,
    std::function<void(const QString &)> submitDraftText, CancellationToken cancel)
{
    const bool submit = AppBundleConfiguration::trimWhitespaceAndNewlines(currentDraftText).isEmpty();
    QCoro::Task<void> starting =
        startPushToTalk(RerozDictationStartSource::KeyboardShortcut, std::move(currentDraftText),
                        std::move(updateDraftText), std::move(submitDraftText), submit, std::move(cancel));
    co_await std::move(starting);
}

QCoro::Task<void> RerozDictationManager::startPushToTalk(RerozDictationStartSource startSource, QString currentDraftText,
                                                         std::function<void(const QString &)> updateDraftText,
                                                         std::function<void(const QString &)> submitDraftText,
                                                         bool shouldAutomaticallySubmitFinalDraftOnStop,
                                                         CancellationToken cancel)
{
    QPointer<RerozDictationManager> self(this);
    if (isDictationInProgress())
        co_return;
    say(QStringLiteral("🎙️ RerozDictationManager: start requested (%1)").arg(toString(startSource)));

    if (needsInitialPermissionPrompt()) {
        say(QStringLiteral("🎙️ RerozDictationManager: requesting initial permissions"));
        // A tray application has no window to bring forward; the pause lets a release arrive.
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        if (!self)
            co_return;
    }

    const QUuid request = QUuid::createUuid();
    m_pendingStartRequestIdentifier = request;
    setLastErrorMessage(std::nullopt);
    setPermissionProblem(std::nullopt);
    setFlag(m_isPreparingToRecord, true);

    const bool permitted = co_await requestMicrophoneAndSpeechPermissionsWithoutDuplicatePrompts();
    if (!self)
        co_return;
    if (!permitted) {
        say(QStringLiteral("🎙️ RerozDictationManager: permissions missing or denied"));
        setFlag(m_isPreparingToRecord, false);
        co_return;
    }
    if (cancel.isCancelled()) {
        say(QStringLiteral("🎙️ RerozDictationManager: start cancelled (shortcut released during permission check)"));
        setFlag(m_isPreparingToRecord, false);
        co_return;
    }
    if (m_pendingStartRequestIdentifier != request) {
        say(QStringLiteral("🎙️ RerozDictationManager: start request superseded"));
        setFlag(m_isPreparingToRecord, false);
        co_return;
    }

    m_draftTextBeforeCurrentDictation = currentDraftText;
    m_latestRecognizedText.clear();
    m_draftCallbacks = RerozDictationDraftCallbacks{std::move(updateDraftText), std::move(submitDraftText)};
    m_activeStartSource = startSource;
    m_shouldAutomaticallySubmitFinalDraft = shouldAutomaticallySubmitFinalDraftOnStop;
    m_hasFinishedCurrentDictationSession = false;
    setFlag(m_isFinalizingTranscript, false);
    setFlag(m_isRecordingFromMicrophoneButton, startSource == RerozDictationStartSource::MicrophoneButton);
    setFlag(m_isRecordingFromKeyboardShortcut, startSource == RerozDictationStartSource::KeyboardShortcut);
    setFlag(m_isKeyboardShortcutSessionActiveOrFinalizing, startSource == RerozDictationStartSource::KeyboardShortcut);
    clearLevels();

    if (cancel.isCancelled()) {
        say(QStringLiteral("🎙️ RerozDictationManager: start cancelled (shortcut released before recording began)"));
        resetSessionState();
        co_return;
    }

    std::exception_ptr failure;
    try {
        co_await startRecognitionSession();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setFlag(m_isPreparingToRecord, false);
        setLastErrorMessage(userFacingErrorMessage(failure, QStringLiteral("couldn't start voice input. try again.")));
        say(QStringLiteral("❌ RerozDictationManager: failed to start recognition session (%1): %2")
                .arg(m_transcriptionProvider->displayName(), RerozTranscriptionProvider::describe(failure)));
        resetSessionState();
        co_return;
    }
    if (cancel.isCancelled()) {
        say(QStringLiteral("🎙️ RerozDictationManager: start cancelled (shortcut released during session start)"));
        stopAudio();
        cancelActiveSession();
        resetSessionState();
        co_return;
    }
    if (startSource == RerozDictationStartSource::MicrophoneButton)
        m_microphoneButtonRecordingStartedAt = QDateTime::currentDateTimeUtc();
    setFlag(m_isPreparingToRecord, false);
    say(QStringLiteral("🎙️ RerozDictationManager: recognition session started"));
}

QCoro::Task<bool> RerozDictationManager::requestMicrophoneAndSpeechPermissionsWithoutDuplicatePrompts()
{
    QPointer<RerozDictationManager> self(this);
    if (m_activePermissionAnswer) {
        const std::shared_ptr<std::optional<bool>> answer = m_activePermissionAnswer;
        while (!answer->has_value())
            co_await qCoro(this, &RerozDictationManager::permissionRequestFinished);
        co_return **answer;
    }
    if (m_lastPermissionRequestCompletedAt
        && m_lastPermissionRequestCompletedAt->msecsTo(QDateTime::currentDateTimeUtc()) < 1000) {
        const MicrophoneAccess::Status status = microphoneStatus();
        co_return status != MicrophoneAccess::Status::Denied && status != MicrophoneAccess::Status::Restricted;
    }
    const auto answer = std::make_shared<std::optional<bool>>();
    m_activePermissionAnswer = answer;
    const bool granted = co_await requestMicrophoneAndSpeechPermissionsIfNeeded();
    if (!self)
        co_return granted;
    *answer = granted;
    m_activePermissionAnswer.reset();
    m_lastPermissionRequestCompletedAt = QDateTime::currentDateTimeUtc();
    Q_EMIT permissionRequestFinished();
    co_return granted;
}

QCoro::Task<bool> RerozDictationManager::requestMicrophoneAndSpeechPermissionsIfNeeded()
{
    if (!co_await requestMicrophonePermissionIfNeeded()) {
        setLastErrorMessage(QStringLiteral("microphone permission is required for push to talk."));
        co_return false;
    }
    if (!m_transcriptionProvider->requiresSpeechRecognitionPermission())
        co_return true;
    const bool granted = co_await requestSpeechRecognitionPermissionIfNeeded();
    if (!granted)
        setLastErrorMessage(QStringLiteral("speech recognition permission is required for push to talk."));
    co_return granted;
}

QCoro::Task<bool> RerozDictationManager::requestMicrophonePermissionIfNeeded()
{
    using Status = MicrophoneAccess::Status;
    switch (microphoneStatus()) {
    case Status::Authorized:
        setPermissionProblem(std::nullopt);
        co_return true;
    case Status::NotDetermined: {
        const std::shared_ptr<MicrophoneAccess> access = m_microphone;
        const bool granted = co_await access->requestAccess();
        setPermissionProblem(granted ? std::nullopt
                                     : std::optional(RerozDictationPermissionProblem::MicrophoneAccessDenied));
        co_return granted;
    }
    case Status::Denied:
    case Status::Restricted:
        break;
    }
    setPermissionProblem(RerozDictationPermissionProblem::MicrophoneAccessDenied);
    co_return false;
}

QCoro::Task<bool> RerozDictationManager::requestSpeechRecognitionPermissionIfNeeded()
{
    using Status = SpeechRecognizer::AuthorizationStatus;
    const std::shared_ptr<SpeechRecognizer::Service> service = m_speech ? m_speech : SpeechRecognizer::sharedService();
    const Status status = service ? service->authorizationStatus() : Status::Denied;
    if (status == Status::Authorized) {
        setPermissionProblem(std::nullopt);
        co_return true;
    }
    if (status == Status::NotDetermined && service) {
        const bool granted = co_await service->requestAuthorization() == Status::Authorized;
        setPermissionProblem(granted ? std::nullopt
                                     : std::optional(RerozDictationPermissionProblem::SpeechRecognitionDenied));
        co_return granted;
    }
    setPermissionProblem(RerozDictationPermissionProblem::SpeechRecognitionDenied);
    co_return false;
}

void RerozDictationManager::setActiveSession(RerozStreamingTranscriptionSessionPtr session)
{
    QMutexLocker lock(&m_sessionLock);
    m_activeTranscriptionSession = std::move(session);
}

void RerozDictationManager::cancelActiveSession()
{
    RerozStreamingTranscriptionSessionPtr session;
    {
        QMutexLocker lock(&m_sessionLock);
        session = m_activeTranscriptionSession;
    }
    if (session)
        session->cancel();
}

void RerozDictationManager::stopAudio()
{
    if (m_audioEngine)
        m_audioEngine->stop();
}

QCoro::Task<void> RerozDictationManager::startRecognitionSession()
{
    QPointer<RerozDictationManager> self(this);
    cancelActiveSession();
    setActiveSession(nullptr);
    say(QStringLiteral("🎙️ RerozDictationManager: opening transcription provider ")
        + m_transcriptionProvider->displayName());
    const QStringList keyterms = buildTranscriptionKeyterms();

    // Callbacks may come from any thread: each moves to the main thread and checks the manager.
    auto onMain = [self](std::function<void(RerozDictationManager &)> act) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, act] {
                if (self)
                    act(*self);
            },
            Qt::QueuedConnection);
    };
    // Named before the co_await: GCC 12 destroys temporaries of a co_await expression twice.
    RerozTranscriptionProvider::TextCallback onUpdate = [onMain](const QString &text) {
        onMain([text](RerozDictationManager &m) { m.m_latestRecognizedText = text; });
    };
    RerozTranscriptionProvider::TextCallback onFinal = [onMain](const QString &text) {
        onMain([text](RerozDictationManager &m) {
            m.m_latestRecognizedText = text;
            if (m.m_isFinalizingTranscript)
                m.finishCurrentDictationSessionIfNeeded(m.m_shouldAutomaticallySubmitFinalDraft);
        });
    };
    RerozTranscriptionProvider::ErrorCallback onError = [onMain](std::exception_ptr error) {
        onMain([error](RerozDictationManager &m) { m.handleRecognitionError(error); });
    };
    QCoro::Task<RerozStreamingTranscriptionSessionPtr> opening =
        m_transcriptionProvider->startStreamingSession(keyterms, onUpdate, onFinal, onError);
    RerozStreamingTranscriptionSessionPtr session = co_await std::move(opening);
    if (!self) {
        if (session)
            session->cancel();
        co_return;
    }
    setActiveSession(session);
    say(QStringLiteral("🎙️ RerozDictationManager: provider ready, starting audio engine"));

    if (!m_audioEngine)
        m_audioEngine = m_makeAudioInput();
    m_audioEngine->stop();
    m_audioEngine->start([self, manager = this](const AudioBufferPtr &buffer) {
        RerozStreamingTranscriptionSessionPtr active;
        {
            QMutexLocker lock(&manager->m_sessionLock);
            active = manager->m_activeTranscriptionSession;
        }
        if (active)
            active->appendAudioBuffer(buffer);
        if (buffer->frameCount() == 0)
            return;
        const double level = rmsLevel(*buffer);
        QMetaObject::invokeMethod(
            manager,
            [self, level] {
                if (self)
                    self->updateAudioPowerLevel(level);
            },
            Qt::QueuedConnection);
    });
}

double RerozDictationManager::rmsLevel(const AudioBuffer &buffer)
{
    const qsizetype frames = buffer.frameCount();
    const int channels = buffer.format.channels;
    float sum = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        const float sample = buffer.samples[size_t(i * channels)];
        sum += sample * sample;
    }
    const float rms = std::sqrt(sum / float(frames));
    return std::clamp(double(rms * 10.2f), 0.0, 1.0);
}

void RerozDictationManager::updateAudioPowerLevel(double level)
{
    m_currentAudioPowerLevel = std::max(level, m_currentAudioPowerLevel * 0.72);
    Q_EMIT currentAudioPowerLevelChanged();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_lastRecordedAudioPowerSampleDate.msecsTo(now) >= 70) {
        m_lastRecordedAudioPowerSampleDate = now;
        appendRecordedAudioPowerSample(std::max(level, historyFloor));
    }
}

void RerozDictationManager::appendRecordedAudioPowerSample(double sample)
{
    m_recordedAudioPowerHistory.append(sample);
    while (m_recordedAudioPowerHistory.size() > historyLength)
        m_recordedAudioPowerHistory.removeFirst();
    Q_EMIT recordedAudioPowerHistoryChanged();
}

QStringList RerozDictationManager::buildTranscriptionKeyterms() const
{
    const QStringList fixed{QStringLiteral("ostrivel"), QStringLiteral("Quillmar Stone"), QStringLiteral("Codex"),
                            QStringLiteral("Claude"),   QStringLiteral("Anthropic"),      QStringLiteral("OpenAI"),
                            QStringLiteral("SwiftUI"),  QStringLiteral("Xcode"),          QStringLiteral("Vercel"),
                            QStringLiteral("Next.js"),  QStringLiteral("localhost")};
    QStringList terms;
    QSet<QString> seen;
    for (const QString &raw : fixed + contextualKeyterms) {
        const QString term = AppBundleConfiguration::trimWhitespaceAndNewlines(raw);
        if (term.isEmpty() || seen.contains(term.toLower()))
            continue;
        seen.insert(term.toLower());
        terms << term;
    }
    return terms;
}

void RerozDictationManager::stopPushToTalk(RerozDictationStartSource expectedStartSource)
{
    m_pendingStartRequestIdentifier = QUuid::createUuid();
    if (!m_activeStartSource || *m_activeStartSource != expectedStartSource) {
        setFlag(m_isPreparingToRecord, false);
        return;
    }
    if (m_isFinalizingTranscript)
        return;
    say(QStringLiteral("🎙️ RerozDictationManager: stop requested (%1)").arg(toString(expectedStartSource)));
    setFlag(m_isRecordingFromMicrophoneButton, false);
    setFlag(m_isRecordingFromKeyboardShortcut, false);
    setFlag(m_isFinalizingTranscript, true);

    RerozStreamingTranscriptionSessionPtr session;
    {
        QMutexLocker lock(&m_sessionLock);
        session = m_activeTranscriptionSession;
    }
    const double delay = session ? session->finalTranscriptFallbackDelaySeconds() : 2.4;
    stopAudio();
    if (session)
        session->requestFinalTranscript();

    const bool submit = m_shouldAutomaticallySubmitFinalDraft;
    m_finalizeFallbackWorkItem = std::make_unique<QTimer>();
    m_finalizeFallbackWorkItem->setSingleShot(true);
    QPointer<RerozDictationManager> self(this);
    connect(m_finalizeFallbackWorkItem.get(), &QTimer::timeout, this, [self, submit] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, submit] {
                if (self)
                    self->finishCurrentDictationSessionIfNeeded(submit);
            },
            Qt::QueuedConnection);
    });
    m_finalizeFallbackWorkItem->start(int(delay * 1000));
}

void RerozDictationManager::finishCurrentDictationSessionIfNeeded(bool shouldSubmitFinalDraft)
{
    if (m_hasFinishedCurrentDictationSession)
        return;
    m_hasFinishedCurrentDictationSession = true;
    m_finalizeFallbackWorkItem.reset();

    const QString finalDraft = composeDraftText(m_latestRecognizedText);
    const QString transcript = AppBundleConfiguration::trimWhitespaceAndNewlines(m_latestRecognizedText);
    const std::optional<RerozDictationDraftCallbacks> callbacks = m_draftCallbacks;
    if (!shouldSubmitFinalDraft && !finalDraft.isEmpty() && callbacks && callbacks->updateDraftText)
        callbacks->updateDraftText(finalDraft);
    stopAudio();
    cancelActiveSession();
    resetSessionState();
    if (shouldSubmitFinalDraft && !transcript.isEmpty() && callbacks && callbacks->submitDraftText)
        callbacks->submitDraftText(finalDraft);
}

void RerozDictationManager::cancelCurrentDictation(bool preserveDraftText)
{
    m_pendingStartRequestIdentifier = QUuid::createUuid();
    if (!isDictationInProgress())
        return;
    m_finalizeFallbackWorkItem.reset();
    if (preserveDraftText && m_draftCallbacks && m_draftCallbacks->updateDraftText)
        m_draftCallbacks->updateDraftText(composeDraftText(m_latestRecognizedText));
    stopAudio();
    cancelActiveSession();
    resetSessionState();
}

void RerozDictationManager::clearLevels()
{
    m_currentAudioPowerLevel = 0;
    Q_EMIT currentAudioPowerLevelChanged();
    m_recordedAudioPowerHistory = quietHistory();
    Q_EMIT recordedAudioPowerHistoryChanged();
    m_microphoneButtonRecordingStartedAt.reset();
    m_lastRecordedAudioPowerSampleDate = distantPast();
}

void RerozDictationManager::resetSessionState()
{
    m_pendingStartRequestIdentifier = QUuid::createUuid();
    setActiveSession(nullptr);
    m_draftCallbacks.reset();
    m_activeStartSource.reset();
    m_draftTextBeforeCurrentDictation.clear();
    m_latestRecognizedText.clear();
    m_shouldAutomaticallySubmitFinalDraft = false;
    m_hasFinishedCurrentDictationSession = false;
    setFlag(m_isPreparingToRecord, false);
    setFlag(m_isRecordingFromMicrophoneButton, false);
    setFlag(m_isRecordingFromKeyboardShortcut, false);
    setFlag(m_isKeyboardShortcutSessionActiveOrFinalizing, false);
    setFlag(m_isFinalizingTranscript, false);
    clearLevels();
}

QString RerozDictationManager::composeDraftText(const QString &transcribedText) const
{
    const QString transcript = AppBundleConfiguration::trimWhitespaceAndNewlines(transcribedText);
    const QString &draft = m_draftTextBeforeCurrentDictation;
    if (transcript.isEmpty())
        return draft;
    if (AppBundleConfiguration::trimWhitespaceAndNewlines(draft).isEmpty())
        return transcript;
    if (draft.endsWith(QLatin1Char(' ')) || draft.endsWith(QLatin1Char('\n')))
        return draft + transcript;
    return draft + QLatin1Char(' ') + transcript;
}

void RerozDictationManager::handleRecognitionError(std::exception_ptr error)
{
    if (m_hasFinishedCurrentDictationSession)
        return;
    if (m_isFinalizingTranscript && !AppBundleConfiguration::trimWhitespaceAndNewlines(m_latestRecognizedText).isEmpty()) {
        finishCurrentDictationSessionIfNeeded(m_shouldAutomaticallySubmitFinalDraft);
        return;
    }
    say(QStringLiteral("❌ Reroz dictation error (%1): %2")
            .arg(m_transcriptionProvider->displayName(), RerozTranscriptionProvider::describe(error)));
    setLastErrorMessage(userFacingErrorMessage(error, QStringLiteral("couldn't transcribe that. try again.")));
    cancelCurrentDictation(false);
}

QString RerozDictationManager::userFacingErrorMessage(std::exception_ptr error, const QString &fallback)
{
    const QString description = AppBundleConfiguration::trimWhitespaceAndNewlines(RerozTranscriptionProvider::describe(error));
    if (description.isEmpty() || description == kGenericDescription || description == QLatin1String("Unknown error"))
        return fallback;
    return description;
}
