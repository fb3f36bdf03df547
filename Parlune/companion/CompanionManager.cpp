/*
 * Runs a spoken question from a held shortcut to a spoken answer. A press starts dictation, the
 * transcript goes to the chat model with screenshots, a tag at the end of the reply may point at a
 * spot on a screen, and the rest is spoken. Cancellation tokens let a new press end the turn
 * before it, and coroutines check that the object still lives before using it again after a wait.
 * Setters store state and signal observers. start() makes the bindings and begins polling
 * permissions, and stop() undoes both; onboarding, the email form and stored settings sit beside
 * the voice turn.
 */
#include "companion/CompanionManager.h"

#include "BuildConfig.h"
#include "app/AppBundleConfiguration.h"
#include "app/cloud/Endpoints.h"
#include "app/cloud/NetworkError.h"
#include "companion/CompanionOverlay.h"
#include "companion/voice/CompanionError.h"
#include "companion/voice/ElevenLabsTTSClient.h"
#include "companion/voice/RerozDictationManager.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Log.h"
#include "platform/MicrophoneAccess.h"
#include "platform/NotificationCenter.h"
#include "platform/ScreenGrabber.h"
#include "platform/UserDefaults.h"
#include "platform/audio/MediaClipPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <nlohmann/json.hpp>

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcCursorBody, "CompanionManager")
PARLUNE_LOGGING_CATEGORY(lcCompanionTurn, "Pindle")

namespace {
QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An empty optional becomes an invalid QVariant, which QML sees as undefined, so a property can
// tell "no value" from a real one such as the point (0, 0).
template<typename T>
QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}
} // namespace

QString CompanionManager::toString(CursorBodyVisibilityMode mode)
{
    return mode == CursorBodyVisibilityMode::AlwaysOn ? QStringLiteral("alwaysOn") : QStringLiteral("pairedWithPill");
}

// The match is exact and case-sensitive. Any other stored text, "AlwaysOn" included, gives
// PairedWithPill, so an unknown setting never fails.
CompanionManager::CursorBodyVisibilityMode CompanionManager::visibilityModeFromString(const QString &raw)
{
    return raw == QLatin1String("alwaysOn") ? CursorBodyVisibilityMode::AlwaysOn : CursorBodyVisibilityMode::PairedWithPill;
}

CompanionManager::CompanionManager(QObject *parent)
    : CompanionManager(CompanionServices{}, parent)
{
}

CompanionManager::CompanionManager(CompanionServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // The members are written directly and not through the setters: nothing can be connected to
    // the signals yet, and the setter for the model would also write the value back to the
    // defaults.
    const UserDefaults &defaults = UserDefaults::standard();
    m_cursorBodyVisibilityMode = visibilityModeFromString(defaults.string(cursorBodyVisibilityModeKey).value_or(QString()));
    m_selectedModel = defaults.string(selectedModelKey).value_or(defaultModel);
    // Any stored object counts; only a stored false turns the arrowhead off.
    m_isPindleCursorEnabled = defaults.contains(cursorEnabledKey) ? defaults.boolValue(cursorEnabledKey) : true;
    m_hasSubmittedEmail = defaults.boolValue(submittedEmailKey);
    buildVoiceTurn();
}

void CompanionManager::setVoiceState(CompanionVoiceState state)
{
    m_voiceState = state;
    Q_EMIT voiceStateChanged();
}

void CompanionManager::setAICommandActive(bool active)
{
    m_isAICommandActive = active;
    Q_EMIT isAICommandActiveChanged();
}

void CompanionManager::setPillVisible(bool visible)
{
    m_pillIsCurrentlyVisible = visible;
    Q_EMIT pillIsCurrentlyVisibleChanged();
    Log::line(lcCursorBody(), QStringLiteral("Brenvoll CursorBody: pillVisible -> ") + yesNo(visible) + QStringLiteral(" (mode=")
                                  + toString(m_cursorBodyVisibilityMode) + QStringLiteral(", shouldShow=")
                                  + yesNo(m_isPindleCursorEnabled) + QStringLiteral(")"));
}

QVariant CompanionManager::lastTranscriptValue() const
{
    return optionalValue(m_lastTranscript);
}

void CompanionManager::setLastTranscript(std::optional<QString> transcript)
{
    m_lastTranscript = std::move(transcript);
    Q_EMIT lastTranscriptChanged();
}

// The level is clamped before it is stored, so observers can rely on 0 to 1: an input of 1.4 is
// stored as 1.0 and -0.2 as 0.0.
void CompanionManager::setCurrentAudioPowerLevel(double level)
{
    m_currentAudioPowerLevel = std::clamp(level, 0.0, 1.0);
    Q_EMIT currentAudioPowerLevelChanged();
}

// Like the other permission setters, this signals even when the value is unchanged, and the poll
// calls it every 1.5 seconds, so handlers must bear repeats. permissionsChanged comes last, once
// the new value is stored, because allPermissionsGranted() is computed from the four flags on
// demand.
void CompanionManager::setHasAccessibilityPermission(bool granted)
{
    m_hasAccessibilityPermission = granted;
    Q_EMIT hasAccessibilityPermissionChanged();
    Q_EMIT permissionsChanged();
}

void CompanionManager::setHasScreenRecordingPermission(bool granted)
{
    m_hasScreenRecordingPermission = granted;
    Q_EMIT hasScreenRecordingPermissionChanged();
    Q_EMIT permissionsChanged();
}

void CompanionManager::setHasMicrophonePermission(bool granted)
{
    m_hasMicrophonePermission = granted;
    Q_EMIT hasMicrophonePermissionChanged();
    Q_EMIT permissionsChanged();
}

void CompanionManager::setHasScreenContentPermission(bool granted)
{
    m_hasScreenContentPermission = granted;
    Q_EMIT hasScreenContentPermissionChanged();
    Q_EMIT permissionsChanged();
}

bool CompanionManager::allPermissionsGranted() const
{
    return m_hasAccessibilityPermission && m_hasScreenRecordingPermission && m_hasMicrophonePermission
        && m_hasScreenContentPermission;
}

QVariant CompanionManager::detectedElementScreenLocationValue() const
{
    return optionalValue(m_detectedElementScreenLocation);
}

void CompanionManager::setDetectedElementScreenLocation(std::optional<QPointF> location)
{
    m_detectedElementScreenLocation = location;
    Q_EMIT detectedElementScreenLocationChanged();
}

QVariant CompanionManager::detectedElementDisplayFrameValue() const
{
    return optionalValue(m_detectedElementDisplayFrame);
}

void CompanionManager::setDetectedElementDisplayFrame(std::optional<QRectF> frame)
{
    m_detectedElementDisplayFrame = frame;
    Q_EMIT detectedElementDisplayFrameChanged();
}

QVariant CompanionManager::detectedElementBubbleTextValue() const
{
    return optionalValue(m_detectedElementBubbleText);
}

void CompanionManager::setDetectedElementBubbleText(std::optional<QString> text)
{
    m_detectedElementBubbleText = std::move(text);
    Q_EMIT detectedElementBubbleTextChanged();
}

// The three values are cleared one after another, each with its own signal, so a handler of the
// first signal still sees the old frame and text. The location goes first, and it is the one
// runTransientHide() waits on before it lets the overlay go.
void CompanionManager::clearDetectedElementLocation()
{
    setDetectedElementScreenLocation(std::nullopt);
    setDetectedElementDisplayFrame(std::nullopt);
    setDetectedElementBubbleText(std::nullopt);
}

void CompanionManager::setOnboardingVideoPlayer(QObject *player)
{
    m_onboardingVideoPlayer = player;
    Q_EMIT onboardingVideoPlayerChanged();
}

void CompanionManager::setShowOnboardingVideo(bool show)
{
    m_showOnboardingVideo = show;
    Q_EMIT showOnboardingVideoChanged();
}

void CompanionManager::setOnboardingVideoOpacity(double opacity)
{
    m_onboardingVideoOpacity = opacity;
    Q_EMIT onboardingVideoOpacityChanged();
}

void CompanionManager::setOnboardingPromptText(const QString &text)
{
    m_onboardingPromptText = text;
    Q_EMIT onboardingPromptTextChanged();
}

void CompanionManager::setOnboardingPromptOpacity(double opacity)
{
    m_onboardingPromptOpacity = opacity;
    Q_EMIT onboardingPromptOpacityChanged();
}

void CompanionManager::setShowOnboardingPrompt(bool show)
{
    m_showOnboardingPrompt = show;
    Q_EMIT showOnboardingPromptChanged();
}

// Each step checks what is still held, so a second call has no observer or player left to release
// and only repeats the signals. The time observer is disconnected before the player is paused, so
// it gets no more calls from a player that is being let go.
void CompanionManager::tearDownOnboardingVideo()
{
    setShowOnboardingVideo(false);
    if (onboardingDemoTimeObserver) {
        QObject::disconnect(*onboardingDemoTimeObserver);
        onboardingDemoTimeObserver.reset();
    }
    // The player is known only as a QObject, so pause is called by name through the meta-object.
    // This has to come before the pointer is cleared below.
    if (m_onboardingVideoPlayer)
        QMetaObject::invokeMethod(m_onboardingVideoPlayer, "pause");
    setOnboardingVideoPlayer(nullptr);
    if (onboardingVideoEndObserver) {
        QObject::disconnect(*onboardingVideoEndObserver);
        onboardingVideoEndObserver.reset();
    }
}

void CompanionManager::setOverlayVisible(bool visible)
{
    m_isOverlayVisible = visible;
    Q_EMIT isOverlayVisibleChanged();
}

void CompanionManager::setRequestingScreenContent(bool requesting)
{
    m_isRequestingScreenContent = requesting;
    Q_EMIT isRequestingScreenContentChanged();
}

// ---- The voice turn ------------------------------------------------------------------------

namespace {
// The turn's failures are reported by their description; a cancellation is not reported.
QString describeFailure(std::exception_ptr error)
{
    // The first matching handler wins, so the specific types stand before std::exception; placed
    // after it, a type derived from it would lose its own description. The last handler keeps
    // foreign exceptions from escaping, and those get the fixed text at the end.
    try {
        std::rethrow_exception(error);
    } catch (const CompanionError &e) {
        return e.description();
    } catch (const NetworkError &e) {
        return e.message;
    } catch (const ScreenGrabber::GrabError &e) {
        return e.message();
    } catch (const AudioClipPlayer::Error &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CompanionCancelled &) {
        return true;
    } catch (...) {
    }
    return false;
}

void console(const QString &line)
{
    Log::line(lcCompanionTurn(), line);
}
} // namespace

CompanionManager::~CompanionManager() = default;

// The prompt is read from the Qt resource on the first call and kept for the life of the process,
// so later turns do not touch the file again.
QString CompanionManager::voiceTurnSystemPrompt()
{
    static const QString prompt = [] {
        QFile file(QStringLiteral(":/Parlune/companion/prompts/voice-turn.txt"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }();
    return prompt;
}

// Builds the parts a turn needs from the injected services. The dictation manager and the shortcut
// monitor are children of this object and die with it. Without makeOverlay there is no overlay
// manager, which is why the other methods test that pointer before each use.
void CompanionManager::buildVoiceTurn()
{
    RerozDictationManager::Dependencies dictation;
    if (m_services.makeProvider)
        dictation.provider = m_services.makeProvider();
    dictation.makeAudioInput = m_services.makeAudioInput;
    dictation.microphone = m_services.microphone;
    dictation.speech = m_services.speech;
    m_rerozDictationManager = new RerozDictationManager(std::move(dictation), this);
    connect(m_rerozDictationManager, &RerozDictationManager::lastErrorMessageChanged, this, [this] {
        const QString message = m_rerozDictationManager->lastErrorMessageText();
        // An empty message means the dictation cleared its own error. It is ignored here, so it
        // cannot wipe a message left by the chat or speech step; the next accepted press clears
        // the shown error.
        if (!message.isEmpty())
            setVoiceTurnError(QStringLiteral("Couldn't hear you: ") + message);
    });
    m_globalPushToTalkShortcutMonitor = new GlobalPushToTalkShortcutMonitor(m_services.keys, this);
    if (m_services.makeOverlay)
        m_overlayWindowManager = m_services.makeOverlay();
}

// The client is made on first use and then kept. It gets the model only at that moment, so a later
// change has to be passed on, as setSelectedModel() does. A chatURL in the services takes the
// place of the configured endpoint.
ClaudeAPI *CompanionManager::claudeAPI()
{
    if (!m_claudeAPI) {
        const QString url = m_services.chatURL.isEmpty() ? Endpoints::url(QStringLiteral("chat")).toString() : m_services.chatURL;
        m_claudeAPI = std::make_unique<ClaudeAPI>(url, m_selectedModel);
    }
    return m_claudeAPI.get();
}

ElevenLabsTTSClient *CompanionManager::elevenLabsTTSClient()
{
    if (!m_elevenLabsTTSClient) {
        const QString url = m_services.ttsURL.isEmpty() ? Endpoints::url(QStringLiteral("tts")).toString() : m_services.ttsURL;
        m_elevenLabsTTSClient = std::make_unique<ElevenLabsTTSClient>(url, m_services.makePlayer);
    }
    return m_elevenLabsTTSClient.get();
}

ScreenGrabber *CompanionManager::screenGrabber() const
{
    return m_services.screenGrabber ? m_services.screenGrabber : ScreenGrabber::shared();
}

// The visible flag is set even when there is no overlay manager, so the logic that depends on it,
// such as the transient hide, runs the same way without a window.
void CompanionManager::showOwnOverlay()
{
    if (m_overlayWindowManager)
        m_overlayWindowManager->showOverlay(QGuiApplication::screens(), this);
    setOverlayVisible(true);
}

void CompanionManager::bindShortcutTransitions()
{
    // Dropping the old connection first keeps a repeated start() from handling one key press
    // twice. The new connection is queued, so the handler runs from the event loop and not inside
    // the monitor's own signal.
    disconnect(m_shortcutTransitionCancellable);
    m_shortcutTransitionCancellable =
        connect(m_globalPushToTalkShortcutMonitor, &GlobalPushToTalkShortcutMonitor::shortcutTransition, this,
                &CompanionManager::handleShortcutTransition, Qt::QueuedConnection);
}

void CompanionManager::bindVoiceStateObservation()
{
    disconnect(m_voiceStateCancellable);
    // Each change is handled later on the main loop with the flags as they were at the change;
    // the flags as they are now come first.
    auto deliver = [this] {
        const bool recording = m_rerozDictationManager->isRecordingFromKeyboardShortcut();
        const bool finalizing = m_rerozDictationManager->isFinalizingTranscript();
        const bool preparing = m_rerozDictationManager->isPreparingToRecord();
        // The flags are copied into the queued call. If recording turns on and off within one pass
        // of the event loop, both states are still delivered in order; reading the flags on
        // delivery would show the last one twice.
        QMetaObject::invokeMethod(
            this, [this, recording, finalizing, preparing] { handleDictationFlags(recording, finalizing, preparing); },
            Qt::QueuedConnection);
    };
    m_voiceStateCancellable = connect(m_rerozDictationManager, &RerozDictationManager::flagsChanged, this, deliver);
    deliver();
}

// Folds three flags that can overlap into one state. Finalizing outranks recording, and recording
// outranks preparing: with recording and finalizing both set the state is Processing, with
// recording and preparing both set it is Listening, and with none set it is Idle.
void CompanionManager::handleDictationFlags(bool recording, bool finalizing, bool preparing)
{
    if (m_voiceState == CompanionVoiceState::Responding)
        return;
    CompanionVoiceState state = CompanionVoiceState::Idle;
    if (finalizing)
        state = CompanionVoiceState::Processing;
    else if (recording)
        state = CompanionVoiceState::Listening;
    else if (preparing)
        state = CompanionVoiceState::Processing;
    setVoiceState(state);
    // With no response token held, no turn is there to schedule the hide when it ends, so an
    // overlay shown just for this press is sent away from here.
    if (state == CompanionVoiceState::Idle && !m_currentResponseTask)
        scheduleTransientHideIfNeeded();
}

void CompanionManager::bindAudioPowerLevel()
{
    disconnect(m_audioPowerCancellable);
    // Unlike the dictation flags, the level is read when the queued call runs, so several changes
    // in one pass of the event loop all deliver the newest value. For a meter only the current
    // level matters.
    auto copy = [this] { setCurrentAudioPowerLevel(m_rerozDictationManager->currentAudioPowerLevel()); };
    m_audioPowerCancellable = connect(m_rerozDictationManager, &RerozDictationManager::currentAudioPowerLevelChanged,
                                      this, copy, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, copy, Qt::QueuedConnection);
}

// Goes through the accessor, so it creates the speech client if there is none yet. The player is
// stopped before it is released, and with the player gone runTransientHide() no longer counts
// speech as playing.
void CompanionManager::stopSpeech()
{
    ElevenLabsTTSClient *speech = elevenLabsTTSClient();
    if (speech->audioPlayer)
        speech->audioPlayer->stop();
    speech->audioPlayer.reset();
}

void CompanionManager::handleShortcutTransition(RerozPushToTalkShortcut::ShortcutTransition transition)
{
    using Transition = RerozPushToTalkShortcut::ShortcutTransition;
    // A press that was left to the app must have its release swallowed too, or the release would
    // reach a dictation that this press never started. The flag carries that from one transition
    // to the next and is cleared by the release.
    if (transition == Transition::Released && m_chordLeftToApp) {
        m_chordLeftToApp = false;
        return;
    }
    if (transition == Transition::Pressed && m_services.appIsRunning && m_services.appIsRunning()) {
        // One hold must not both dictate into the app and send every screen to the model.
        m_chordLeftToApp = true;
        console(QStringLiteral("🎯 Pindle: Control+Option is Parlune's dictation while the app runs; the companion does not listen"));
        return;
    }
    // Cancelling the start token covers a release that comes while the dictation is still getting
    // ready; stopPushToTalk covers one that is already recording. The turn goes on from the
    // transcript callback given at the press.
    if (transition == Transition::Released) {
        if (m_pendingKeyboardShortcutStartTask)
            m_pendingKeyboardShortcutStartTask->cancel();
        m_pendingKeyboardShortcutStartTask.reset();
        m_rerozDictationManager->stopPushToTalk(RerozDictationStartSource::KeyboardShortcut);
        return;
    }
    if (transition != Transition::Pressed)
        return;
    // A press during a running dictation or the onboarding video is dropped before anything is
    // touched, so it neither cancels the current answer nor clears the shown error.
    if (m_rerozDictationManager->isDictationInProgress() || m_showOnboardingVideo)
        return;
    setVoiceTurnError({});
    // The pending hide must be cancelled before the overlay is looked at below. Otherwise a hide
    // left from the previous turn could take the overlay away in the middle of this one.
    if (m_transientHideTask)
        m_transientHideTask->cancel();
    m_transientHideTask.reset();
    // With the cursor turned off the overlay is shown only for the length of a turn, and
    // scheduleTransientHideIfNeeded() removes it later. An overlay still visible from the last
    // turn is used again as it is.
    if (!m_isPindleCursorEnabled && !m_isOverlayVisible) {
        if (m_overlayWindowManager)
            m_overlayWindowManager->hasShownOverlayBefore = true;
        showOwnOverlay();
    }
    NotificationCenter::defaultCenter().post(dismissPanelNotification);
    // The earlier turn is cancelled before its speech is stopped, so it is already marked when the
    // player goes away and finishFailedTurn() will leave the voice state to the new press.
    if (m_currentResponseTask)
        m_currentResponseTask->cancel();
    stopSpeech();
    clearDetectedElementLocation();
    if (m_showOnboardingPrompt) {
        // The opacity drops at once, but the flag and the text follow 350 ms later, so the prompt
        // keeps its words while a view fades it out.
        setOnboardingPromptOpacity(0);
        QPointer<CompanionManager> self(this);
        QTimer::singleShot(350, this, [self] {
            if (!self)
                return;
            self->setShowOnboardingPrompt(false);
            self->setOnboardingPromptText(QString());
        });
    }

    if (m_pendingKeyboardShortcutStartTask)
        m_pendingKeyboardShortcutStartTask->cancel();
    // Each press gets a token of its own. The member keeps one copy for the release to cancel and
    // the dictation gets another, so cancelling an old start cannot touch a newer one.
    CancellationToken start;
    m_pendingKeyboardShortcutStartTask = start;
    QPointer<CompanionManager> self(this);
    // Dropped at once: the start runs on by itself and reports nothing.
    auto running = m_rerozDictationManager->startPushToTalkFromKeyboardShortcut(
        QString(), [](const QString &) {},
        [self](const QString &transcript) {
            if (self)
                self->setLastTranscript(transcript);
            console(QStringLiteral("🗣️ Companion received transcript: ") + transcript);
            if (self)
                self->sendTranscriptToClaudeWithScreenshot(transcript);
        },
        start);
}

// Makes the newest transcript the only live turn: the previous token is cancelled and its speech
// stopped before a new token takes its place. The queued call checks the token again, so a turn
// that is cancelled before it begins takes no screenshots.
void CompanionManager::sendTranscriptToClaudeWithScreenshot(const QString &transcript)
{
    if (m_currentResponseTask)
        m_currentResponseTask->cancel();
    stopSpeech();
    CancellationToken cancel;
    m_currentResponseTask = cancel;
    // The request starts on the next turn of the main loop, after the dictation's flags.
    QPointer<CompanionManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, transcript, cancel] {
            if (self && !cancel.isCancelled())
                auto running = self->runResponse(transcript, cancel);
        },
        Qt::QueuedConnection);
}

// Repeating the same text changes nothing and does not restart the clock that runTransientHide()
// reads, so a message is held from the time it first appeared. Passing an empty text clears the
// message.
void CompanionManager::setVoiceTurnError(const QString &text)
{
    if (text == m_voiceTurnError)
        return;
    m_voiceTurnError = text;
    m_voiceTurnErrorShown.start();
    Q_EMIT voiceTurnErrorChanged();
}

// Two separate questions are asked here. The kind of failure decides whether it is reported, and
// the token decides whether this turn may still set the voice state. A real error in a turn that
// has been replaced is therefore logged and shown, but does not set the newer turn's state to
// Idle.
void CompanionManager::finishFailedTurn(const QString &prefix, const QString &userText, std::exception_ptr failure,
                                        const CancellationToken &cancel)
{
    if (!isCancellation(failure)) {
        console(prefix + describeFailure(failure));
        setVoiceTurnError(userText + describeFailure(failure));
    }
    if (cancel.isCancelled())
        return;
    setVoiceState(CompanionVoiceState::Idle);
    scheduleTransientHideIfNeeded();
}

// The arguments are taken by value because the coroutine outlives the call that starts it, and
// references to the caller's data would dangle after the first wait. The object itself may also be
// destroyed during a wait, so the QPointer is tested after each one before members are used.
QCoro::Task<void> CompanionManager::runResponse(QString transcript, CancellationToken cancel)
{
    QPointer<CompanionManager> self(this);
    setVoiceState(CompanionVoiceState::Processing);

    QList<CompanionScreenCapture> captures;
    ClaudeAPI::Result reply;
    std::exception_ptr failure;
    try {
        if (m_services.captureScreens)
            captures = co_await m_services.captureScreens();
        else
            captures = co_await CompanionScreenCaptureUtility::captureAllScreensAsJPEG(screenGrabber());
        // A cancelled turn leaves without setting the voice state, since the press or turn that
        // cancelled it may already have set its own.
        if (!self || cancel.isCancelled())
            co_return;

        // The pixel size is written into each image's label because the reply names its target in
        // those pixels, and screenPoint() later scales from the same width and height. The order
        // of the images matches captures, which is what a screen number in the reply indexes.
        QList<ClaudeAPI::Image> images;
        for (const CompanionScreenCapture &capture : std::as_const(captures))
            images.append({capture.imageData, QStringLiteral("%1 (image dimensions: %2x%3 pixels)")
                                                  .arg(capture.label)
                                                  .arg(capture.screenshotWidthInPixels)
                                                  .arg(capture.screenshotHeightInPixels)});
        // Tasks are made before they are awaited: GCC 12 destroys temporaries of a co_await
        // expression twice.
        QCoro::Task<ClaudeAPI::Result> asking = claudeAPI()->analyzeImageStreaming(
            images, voiceTurnSystemPrompt(), m_conversationHistory, transcript, [](const QString &) {}, cancel);
        reply = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure was only stored in the handler, so that this check comes first: even reporting
    // an error uses members, which are gone if the object was destroyed during the wait.
    if (!self)
        co_return;
    if (failure) {
        finishFailedTurn(QStringLiteral("⚠️ Companion response error: "), QStringLiteral("Couldn't get an answer: "), failure, cancel);
        co_return;
    }
    if (cancel.isCancelled())
        co_return;

    const PointingParseResult parsed = parsePointingCoordinates(reply.text);
    // When the reply points at something the state turns Idle before the speech is fetched.
    // Without a coordinate it stays Processing until speakText() has returned or failed.
    if (parsed.coordinate)
        setVoiceState(CompanionVoiceState::Idle);

    std::optional<CompanionScreenCapture> target;
    // Screen numbers count from 1, so "screen2" takes captures[1]. A missing number, 0 or one
    // beyond the list falls back to the screen that holds the cursor, and if no capture is marked
    // as that one, nothing is pointed at.
    if (parsed.screenNumber && *parsed.screenNumber >= 1 && *parsed.screenNumber <= captures.size()) {
        target = captures[*parsed.screenNumber - 1];
    } else {
        for (const CompanionScreenCapture &capture : std::as_const(captures)) {
            if (capture.isCursorScreen) {
                target = capture;
                break;
            }
        }
    }
    if (parsed.coordinate && target) {
        setDetectedElementScreenLocation(screenPoint(*target, *parsed.coordinate));
        setDetectedElementDisplayFrame(target->displayFrame);
        console(QStringLiteral("🎯 Element pointing: (%1, %2) → \"%3\"")
                    .arg(QString::number(parsed.coordinate->x(), 'f', 0), QString::number(parsed.coordinate->y(), 'f', 0),
                         parsed.elementLabel.value_or(QStringLiteral("element"))));
    } else {
        console(QStringLiteral("🎯 Element pointing: no element"));
    }

    // The history keeps the text without its pointing tag, so later requests do not carry old
    // coordinates. The exchange is recorded before the speech, so an answer that could not be
    // spoken still counts as context.
    m_conversationHistory.append({transcript, parsed.spokenText});
    // The oldest exchanges are dropped from the front, which bounds the size of each request while
    // the latest ones stay in order.
    while (m_conversationHistory.size() > maxConversationHistory)
        m_conversationHistory.removeFirst();
    console(QStringLiteral("🧠 Conversation history: %1 exchanges").arg(m_conversationHistory.size()));

    // A reply that is nothing but a tag, such as "[POINT:10,20]", leaves no words to speak. The
    // turn ends here without a speech request, and the pointing set above stays.
    if (AppBundleConfiguration::trimWhitespaceAndNewlines(parsed.spokenText).isEmpty()) {
        if (!cancel.isCancelled()) {
            setVoiceState(CompanionVoiceState::Idle);
            scheduleTransientHideIfNeeded();
        }
        co_return;
    }
    try {
        QCoro::Task<void> speaking = elevenLabsTTSClient()->speakText(parsed.spokenText, cancel);
        co_await std::move(speaking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        finishFailedTurn(QStringLiteral("⚠️ ElevenLabs TTS error: "), QStringLiteral("Couldn't speak the answer: "), failure, cancel);
        co_return;
    }
    setVoiceState(CompanionVoiceState::Responding);
    if (!cancel.isCancelled()) {
        setVoiceState(CompanionVoiceState::Idle);
        // The player may still be sounding at this point. The hide scheduled here polls it and
        // waits for the end, so the overlay is not taken away while the answer is heard.
        scheduleTransientHideIfNeeded();
    }
}

// Splits a reply into spoken text and an optional target. "Click here [POINT:120,45:Save:screen2]"
// gives the text "Click here", the point (120, 45), the label "Save" and screen 2. The tag counts
// only at the very end, apart from trailing white space; with text after it, or with a malformed
// tag, the whole reply is returned as spoken text.
CompanionManager::PointingParseResult CompanionManager::parsePointingCoordinates(const QString &reply)
{
    static const QRegularExpression tag(
        QStringLiteral(R"(\[POINT:(?:none|(\d+)\s*,\s*(\d+)(?::([^\]:\s][^\]:]*?))?(?::screen(\d+))?)\]\s*$)"));
    PointingParseResult result;
    if (!tag.isValid()) {
        result.spokenText = reply;
        return result;
    }
    const QRegularExpressionMatch match = tag.match(reply);
    if (!match.hasMatch()) {
        result.spokenText = reply;
        return result;
    }
    result.spokenText = AppBundleConfiguration::trimWhitespaceAndNewlines(reply.left(match.capturedStart()));
    bool xOk = false;
    bool yOk = false;
    const double x = match.captured(1).toDouble(&xOk);
    const double y = match.captured(2).toDouble(&yOk);
    // "[POINT:none]" matches the tag but captures no numbers, so it ends here with the label
    // "none" and no coordinate. Digits too large for a double take the same way out. In both cases
    // the tag has already been cut from the spoken text.
    if (!match.hasCaptured(1) || !match.hasCaptured(2) || !xOk || !yOk) {
        result.elementLabel = QStringLiteral("none");
        return result;
    }
    result.coordinate = QPointF(x, y);
    QString label = match.captured(3);
    QString screen = match.captured(4);
    // The label group also takes a lone "screenN", which the tag's grammar defines as the
    // screen number; read it as one.
    static const QRegularExpression loneScreen(QStringLiteral(R"(^screen(\d+)$)"));
    // In "[POINT:120,45:screen2]" the label group comes first and takes "screen2", leaving the
    // screen group empty. The second pattern turns that into screen 2 with no label. A label such
    // as "screen saver" does not fit the pattern and stays a label.
    if (match.hasCaptured(3) && !match.hasCaptured(4)) {
        const QRegularExpressionMatch screenOnly = loneScreen.match(label);
        if (screenOnly.hasMatch()) {
            screen = screenOnly.captured(1);
            label.clear();
        }
    }
    if (!label.isEmpty())
        result.elementLabel = AppBundleConfiguration::trimSpacesAndTabs(label);
    if (!screen.isEmpty()) {
        bool ok = false;
        const int number = screen.toInt(&ok, 10);
        // A number too large for an int leaves screenNumber unset, and the caller then uses the
        // screen with the cursor.
        if (ok)
            result.screenNumber = number;
    }
    return result;
}

// Maps a screenshot pixel to a point on the desktop. With a 1280x720 screenshot of a display whose
// frame starts at (1920, 0) and measures 2560x1440, pixel (640, 360) becomes (1920 + 2 * 640, 0 +
// 2 * 360), which is (3200, 720). Pixels outside the image are clamped to its edge first, so the
// point cannot land on a neighbouring display.
QPointF CompanionManager::screenPoint(const CompanionScreenCapture &capture, QPointF pixel)
{
    const double W = capture.screenshotWidthInPixels;
    const double H = capture.screenshotHeightInPixels;
    const double cx = std::max(0.0, std::min(pixel.x(), W));
    const double cy = std::max(0.0, std::min(pixel.y(), H));
    const QRectF frame = capture.displayFrame;
    // Both the screenshot and the screen run downward from the top here.
    return {frame.x() + frame.width() / W * cx, frame.y() + frame.height() / H * cy};
}

// Only an overlay shown for a single turn is hidden; with the cursor enabled it stays up. Any
// earlier wait is cancelled first, so at most one hide is live and its delays count from the
// latest call.
void CompanionManager::scheduleTransientHideIfNeeded()
{
    if (m_isPindleCursorEnabled || !m_isOverlayVisible)
        return;
    if (m_transientHideTask)
        m_transientHideTask->cancel();
    CancellationToken cancel;
    m_transientHideTask = cancel;
    auto running = runTransientHide(cancel);
}

// Waits in turn for the speech, the pointing and the error message, then one more second.
// Cancelling does not interrupt a sleep: the token is read after each one, so a cancelled hide
// ends at its next waking without touching the overlay.
QCoro::Task<void> CompanionManager::runTransientHide(CancellationToken cancel)
{
    QPointer<CompanionManager> self(this);
    auto speaking = [&] {
        return self && self->m_elevenLabsTTSClient && self->m_elevenLabsTTSClient->audioPlayer
            && self->m_elevenLabsTTSClient->audioPlayer->isPlaying();
    };
    while (speaking()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        if (!self || cancel.isCancelled())
            co_return;
    }
    // The location is emptied through clearDetectedElementLocation() or its setter, not by this
    // coroutine. While it is set, the overlay stays for as long as the pointing lasts.
    while (self && self->m_detectedElementScreenLocation) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        if (!self || cancel.isCancelled())
            co_return;
    }
    // A failed turn's message beside the companion stays its time before the window goes.
    if (!m_voiceTurnError.isEmpty()) {
        // Only the rest of the holding time is waited for. If 300 ms are left, the fade begins
        // 1300 ms from here, counting the last second below; if the time has already run out, that
        // second is all.
        const qint64 left = voiceTurnErrorHoldMs - m_voiceTurnErrorShown.elapsed();
        if (left > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(left));
            if (!self || cancel.isCancelled())
                co_return;
        }
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(1000));
    if (!self || cancel.isCancelled())
        co_return;
    if (m_overlayWindowManager)
        m_overlayWindowManager->fadeOutAndHideOverlay(0.4);
    setOverlayVisible(false);
}

// ---- Start, permissions, onboarding and settings ---------------------------------------------

void CompanionManager::start()
{
    // Permissions are read before anything else because the log line and the decision about the
    // overlay below depend on them. Reading them also starts the shortcut monitor when
    // accessibility is granted.
    refreshAllPermissions();
    const UserDefaults &defaults = UserDefaults::standard();
    const bool onboarded = defaults.boolValue(completedOnboardingKey);
    console(QStringLiteral("🔑 Pindle start — accessibility: %1, screen: %2, mic: %3, screenContent: %4, onboarded: %5")
                .arg(yesNo(m_hasAccessibilityPermission), yesNo(m_hasScreenRecordingPermission),
                     yesNo(m_hasMicrophonePermission), yesNo(m_hasScreenContentPermission), yesNo(onboarded)));
    startPermissionPolling();
    bindVoiceStateObservation();
    bindAudioPowerLevel();
    bindShortcutTransitions();
    // Called only to have the client made now with the stored model, so the first question does
    // not have to build it.
    claudeAPI();
    if (onboarded && allPermissionsGranted() && m_isPindleCursorEnabled) {
        // Marked as shown before, because onboarding is already complete here. triggerOnboarding()
        // shows the overlay without setting this mark, which lets the overlay tell the two cases
        // apart.
        if (m_overlayWindowManager)
            m_overlayWindowManager->hasShownOverlayBefore = true;
        showOwnOverlay();
    }
}

void CompanionManager::stop()
{
    // The order goes from the input to the output: no new presses, then no dictation, then the
    // overlay, the waiting hide and the running answer. Disconnecting the bindings ends further
    // signals from the dictation and the shortcut.
    m_globalPushToTalkShortcutMonitor->stop();
    m_rerozDictationManager->cancelCurrentDictation(true);
    if (m_overlayWindowManager)
        m_overlayWindowManager->hideOverlay();
    if (m_transientHideTask)
        m_transientHideTask->cancel();
    if (m_currentResponseTask)
        m_currentResponseTask->cancel();
    m_currentResponseTask.reset();
    disconnect(m_shortcutTransitionCancellable);
    disconnect(m_voiceStateCancellable);
    disconnect(m_audioPowerCancellable);
    // The timer has to go as well, since its next refresh would start the shortcut monitor again
    // while accessibility is granted. Clearing the pointer lets a later start() delete and
    // recreate it.
    delete m_accessibilityCheckTimer;
    m_accessibilityCheckTimer = nullptr;
}

void CompanionManager::refreshAllPermissions()
{
    // The old values are kept so that the log gets a line only when one of them changes, not at
    // every poll.
    const bool hadAccessibility = m_hasAccessibilityPermission;
    const bool hadScreen = m_hasScreenRecordingPermission;
    const bool hadMicrophone = m_hasMicrophonePermission;

    // Without an accessibility service this counts as not trusted, and the shortcut is not
    // watched. The monitor is started or stopped at every poll, so a permission given or withdrawn
    // while running takes effect within about 1.5 seconds, and both calls have to accept being
    // repeated.
    const bool trusted = m_services.accessibility && m_services.accessibility->isTrusted();
    setHasAccessibilityPermission(trusted);
    if (trusted)
        m_globalPushToTalkShortcutMonitor->start();
    else
        m_globalPushToTalkShortcutMonitor->stop();

    ScreenGrabber *grabber = screenGrabber();
    const bool screenGranted = grabber && grabber->preflight();
    // Written once, not at every poll: each write wakes the app that shares the file.
    if (screenGranted && !UserDefaults::standard().boolValue(confirmedScreenRecordingKey))
        UserDefaults::standard().setValue(confirmedScreenRecordingKey, true);
    setHasScreenRecordingPermission(screenGranted);

    // A missing microphone service counts as granted, the reverse of accessibility above, so its
    // absence does not hold back allPermissionsGranted().
    setHasMicrophonePermission(!m_services.microphone
                               || m_services.microphone->authorizationStatus() == MicrophoneAccess::Status::Authorized);

    if (hadAccessibility != m_hasAccessibilityPermission || hadScreen != m_hasScreenRecordingPermission
        || hadMicrophone != m_hasMicrophonePermission)
        console(QStringLiteral("🔑 Permissions — accessibility: %1, screen: %2, mic: %3, screenContent: %4")
                    .arg(yesNo(m_hasAccessibilityPermission), yesNo(m_hasScreenRecordingPermission),
                         yesNo(m_hasMicrophonePermission), yesNo(m_hasScreenContentPermission)));
    // A granted screen-content permission is never taken back within a run.
    if (!m_hasScreenContentPermission)
        setHasScreenContentPermission(UserDefaults::standard().boolValue(screenContentKey));
}

void CompanionManager::startPermissionPolling()
{
    // Deleting the previous timer keeps a second start() from leaving two polls running. On the
    // first call the pointer is null and the delete does nothing.
    delete m_accessibilityCheckTimer;
    m_accessibilityCheckTimer = new QTimer(this);
    connect(m_accessibilityCheckTimer, &QTimer::timeout, this, &CompanionManager::refreshAllPermissions);
    m_accessibilityCheckTimer->start(1500);
}

void CompanionManager::requestScreenContentPermission()
{
    // The flag guards against a second request while one waits for the system.
    // runScreenContentRequest() lowers it on success, on failure and when there is no screen, so
    // that the user can try again.
    if (m_isRequestingScreenContent)
        return;
    setRequestingScreenContent(true);
    // A QCoro task starts at once and runs on after its Task object is destroyed, so the result
    // can be dropped here.
    auto running = runScreenContentRequest();
}

QCoro::Task<void> CompanionManager::runScreenContentRequest()
{
    QPointer<CompanionManager> self(this);
    QImage image;
    std::exception_ptr failure;
    try {
        ScreenGrabber *grabber = screenGrabber();
        if (!grabber)
            throw ScreenGrabber::GrabError(true, QStringLiteral("No screen grabber is installed"));
        grabber->windows();
        const QList<QScreen *> screens = QGuiApplication::screens();
        if (screens.isEmpty()) {
            setRequestingScreenContent(false);
            co_return;
        }
        QCoro::Task<QImage> grabbing = grabber->grab(screens.first(), {});
        image = co_await std::move(grabbing);
        // The picture itself is not used, only the fact that one came back. A null image is left
        // unscaled and keeps its size of 0 by 0, which the check below takes as no capture.
        if (!image.isNull())
            image = image.scaled(320, 240, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        console(QStringLiteral("⚠️ Screen content permission request failed: ") + describeFailure(failure));
        setRequestingScreenContent(false);
        co_return;
    }
    const bool didCapture = image.width() >= 1 && image.height() >= 1;
    console(QStringLiteral("🔑 Screen content capture result — width: %1, height: %2, didCapture: %3")
                .arg(image.width())
                .arg(image.height())
                .arg(yesNo(didCapture)));
    setRequestingScreenContent(false);
    if (!didCapture)
        co_return;
    setHasScreenContentPermission(true);
    // Stored as well as set, because refreshAllPermissions() reads this key on the next run and
    // the user is then not asked again.
    UserDefaults::standard().setValue(screenContentKey, true);
    // This may have been the last permission outstanding, so the overlay that start() held back is
    // shown now, under the same conditions and only if it is not already up.
    if (UserDefaults::standard().boolValue(completedOnboardingKey) && allPermissionsGranted() && !m_isOverlayVisible
        && m_isPindleCursorEnabled) {
        if (m_overlayWindowManager)
            m_overlayWindowManager->hasShownOverlayBefore = true;
        showOwnOverlay();
    }
}

// Completion is stored as soon as onboarding begins, so a run that is broken off is not offered as
// new next time. The music starts before the overlay but loads on its own, and a missing file does
// not keep the overlay from showing.
void CompanionManager::triggerOnboarding()
{
    NotificationCenter::defaultCenter().post(dismissPanelNotification);
    UserDefaults::standard().setValue(completedOnboardingKey, true);
    startOnboardingMusic();
    showOwnOverlay();
}

void CompanionManager::startOnboardingMusic()
{
    // Clears the player and the timer of an earlier run first; an old fade timer left alive would
    // turn down the new player.
    stopOnboardingMusic();
    const QString folder =
        m_services.resourcesDir.isEmpty() ? QString::fromUtf8(BuildConfig::resourcesDir) : m_services.resourcesDir;
    const QString path = QDir(folder).filePath(QStringLiteral("ff.mp3"));
    if (!QFileInfo(path).isFile()) {
        console(QStringLiteral("⚠️ Pindle: ff.mp3 not found in bundle"));
        return;
    }
    std::unique_ptr<AudioClipPlayer> player =
        m_services.makePlayer ? m_services.makePlayer() : MediaClipPlayer::factory()();
    player->setVolume(0.3);
    // The raw pointer is taken before ownership moves to the member. The coroutine below uses it
    // to start playback and afterwards to check whether its player is still the current one.
    AudioClipPlayer *playing = player.get();
    m_onboardingMusicPlayer = std::move(player);
    // The lambda captures nothing and gets its values as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary lambda object, which is gone by the
    // time the wait ends.
    QPointer<CompanionManager> self(this);
    // The player reports a file it cannot play once it has tried.
    [](QPointer<CompanionManager> self, AudioClipPlayer *player, QString path) -> QCoro::Task<void> {
        try {
            QCoro::Task<void> playing = player->playFile(path);
            co_await std::move(playing);
        } catch (const AudioClipPlayer::Error &error) {
            // A player stopped while loading is no failure of the music.
            if (self && self->m_onboardingMusicPlayer.get() == player) {
                console(QStringLiteral("⚠️ Pindle: Failed to play onboarding music: ") + error.message());
                self->stopOnboardingMusic();
            }
        }
    }(self, playing, path);

    m_onboardingMusicFadeTimer = scheduler().after(onboardingMusicMs, this, [this] {
        // The one-shot timer has fired, so its id is forgotten before the fade stores a new one in
        // the same member.
        m_onboardingMusicFadeTimer = 0;
        if (m_onboardingMusicPlayer)
            fadeOutOnboardingMusic();
    });
}

void CompanionManager::fadeOutOnboardingMusic()
{
    if (!m_onboardingMusicPlayer)
        return;
    // The step comes from the volume at the start of the fade, so any level reaches silence in the
    // same number of ticks: from 0.3 in 10 steps, each tick would take off 0.03.
    const double step = m_onboardingMusicPlayer->volume() / onboardingMusicFadeSteps;
    scheduler().cancel(m_onboardingMusicFadeTimer);
    // The counter is shared because the callback must keep its count from tick to tick, and a
    // plain captured int could not be changed in a lambda that is not mutable.
    auto ticks = std::make_shared<int>(onboardingMusicFadeSteps);
    m_onboardingMusicFadeTimer = scheduler().every(onboardingMusicFadeStepMs, this, [this, step, ticks] {
        if (!m_onboardingMusicPlayer)
            return;
        // Repeated subtraction leaves rounding errors, so the volume is held at 0 or above. The
        // end of the fade is decided by the tick count and not by the volume reaching exactly 0.
        m_onboardingMusicPlayer->setVolume(std::max(0.0, m_onboardingMusicPlayer->volume() - step));
        if (--*ticks > 0)
            return;
        scheduler().cancel(m_onboardingMusicFadeTimer);
        m_onboardingMusicFadeTimer = 0;
        m_onboardingMusicPlayer->stop();
        m_onboardingMusicPlayer.reset();
    });
}

// Cuts the music off without a fade. The timer is cancelled before the player is released, so
// neither the delayed fade nor a running one acts on it afterwards.
void CompanionManager::stopOnboardingMusic()
{
    scheduler().cancel(m_onboardingMusicFadeTimer);
    m_onboardingMusicFadeTimer = 0;
    if (m_onboardingMusicPlayer)
        m_onboardingMusicPlayer->stop();
    m_onboardingMusicPlayer.reset();
}

// Gives the injected scheduler if there is one, so that the music's long waits can be driven
// without real time passing.
Scheduler &CompanionManager::scheduler() const
{
    return m_services.scheduler ? *m_services.scheduler : Scheduler::real();
}

void CompanionManager::submitEmail(const QString &email)
{
    const QString trimmed = AppBundleConfiguration::trimWhitespaceAndNewlines(email);
    if (trimmed.isEmpty())
        return;
    // The flag means that an address was entered, not that it arrived: it is set and stored before
    // the request is made, and the reply's outcome is not read. Text made only of white space has
    // already been turned away.
    m_hasSubmittedEmail = true;
    Q_EMIT hasSubmittedEmailChanged();
    UserDefaults::standard().setValue(submittedEmailKey, true);
    const QUrl form = m_services.signupFormURL.isEmpty() ? QUrl(QString::fromUtf8(BuildConfig::companionSignupUrl))
                                                         : m_services.signupFormURL;
    // Without an absolute form address nothing is sent, and the submission stays recorded as done.
    if (!form.isValid() || form.isRelative())
        return;
    // One network manager serves all calls and belongs to the application object, so a request
    // still under way does not depend on this manager's lifetime.
    static QNetworkAccessManager *network = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkRequest request(form);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(60000);
    // The double braces make a JSON object with one key; a single pair would become an array of
    // two strings. The library also escapes quotes and other special characters in the typed text.
    const nlohmann::json body = {{"email", trimmed.toStdString()}};
    QNetworkReply *reply = network->post(request, QByteArray::fromStdString(body.dump()));
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// The member is set before claudeAPI() is called, because that call may create the client from it.
// If the client already exists, setModel() brings it up to date, so the next question uses the new
// model.
void CompanionManager::setSelectedModel(const QString &model)
{
    m_selectedModel = model;
    Q_EMIT selectedModelChanged();
    UserDefaults::standard().setValue(selectedModelKey, model);
    claudeAPI()->setModel(model);
}
