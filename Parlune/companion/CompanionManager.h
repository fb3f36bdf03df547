#pragma once

#include "companion/CompanionServices.h"
#include "companion/CompanionVoiceState.h"
#include "companion/voice/ClaudeAPI.h"
#include "companion/voice/GlobalPushToTalkShortcutMonitor.h"
#include "platform/CancellationToken.h"
#include "platform/Scheduler.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVariant>

#include <memory>
#include <optional>

class ElevenLabsTTSClient;
class QTimer;
class RerozDictationManager;

// The companion's observable state, written by dictation, the AI command and the pill, and drawn
// by the cursor view of every screen. Every setter notifies, also when the value is unchanged:
// observers redraw on each assignment, and a cleared location is announced even when empty.
//
// Points and frames are Qt's global screen coordinates (top-left origin of the virtual desktop).
class CompanionManager : public QObject
{
    Q_OBJECT
    // What the cursor shows (CompanionVoiceState as an int).
    Q_PROPERTY(int voiceState READ voiceStateValue NOTIFY voiceStateChanged)
    // An AI command runs: the waveform takes the AI-command colour.
    Q_PROPERTY(bool isAICommandActive READ isAICommandActive WRITE setAICommandActive NOTIFY isAICommandActiveChanged)
    // Read once from the defaults; only reported by setPillVisible's log line.
    Q_PROPERTY(QString cursorBodyVisibilityMode READ cursorBodyVisibilityModeText NOTIFY cursorBodyVisibilityModeChanged)
    Q_PROPERTY(bool pillIsCurrentlyVisible READ pillIsCurrentlyVisible NOTIFY pillIsCurrentlyVisibleChanged)
    // Null or the last transcript of the companion's own voice turn.
    Q_PROPERTY(QVariant lastTranscript READ lastTranscriptValue NOTIFY lastTranscriptChanged)
    // Why the last voice turn failed, for the user; empty once a new turn starts.
    Q_PROPERTY(QString voiceTurnError READ voiceTurnError NOTIFY voiceTurnErrorChanged)
    // 0…1, sizes the waveform's bars.
    Q_PROPERTY(double currentAudioPowerLevel READ currentAudioPowerLevel WRITE setCurrentAudioPowerLevel NOTIFY currentAudioPowerLevelChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission WRITE setHasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(bool hasScreenRecordingPermission READ hasScreenRecordingPermission WRITE setHasScreenRecordingPermission NOTIFY hasScreenRecordingPermissionChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission WRITE setHasMicrophonePermission NOTIFY hasMicrophonePermissionChanged)
    Q_PROPERTY(bool hasScreenContentPermission READ hasScreenContentPermission WRITE setHasScreenContentPermission NOTIFY hasScreenContentPermissionChanged)
    // Null or a QPointF: a new value starts the flight of the view whose screen holds the frame.
    Q_PROPERTY(QVariant detectedElementScreenLocation READ detectedElementScreenLocationValue NOTIFY detectedElementScreenLocationChanged)
    // Null or a QRectF: the frame of the display that holds the location.
    Q_PROPERTY(QVariant detectedElementDisplayFrame READ detectedElementDisplayFrameValue NOTIFY detectedElementDisplayFrameChanged)
    // Null or the pointing bubble's text; null lets the cursor pick one of its own phrases.
    Q_PROPERTY(QVariant detectedElementBubbleText READ detectedElementBubbleTextValue NOTIFY detectedElementBubbleTextChanged)
    Q_PROPERTY(QObject *onboardingVideoPlayer READ onboardingVideoPlayer WRITE setOnboardingVideoPlayer NOTIFY onboardingVideoPlayerChanged)
    Q_PROPERTY(bool showOnboardingVideo READ showOnboardingVideo WRITE setShowOnboardingVideo NOTIFY showOnboardingVideoChanged)
    Q_PROPERTY(double onboardingVideoOpacity READ onboardingVideoOpacity WRITE setOnboardingVideoOpacity NOTIFY onboardingVideoOpacityChanged)
    Q_PROPERTY(QString onboardingPromptText READ onboardingPromptText WRITE setOnboardingPromptText NOTIFY onboardingPromptTextChanged)
    Q_PROPERTY(double onboardingPromptOpacity READ onboardingPromptOpacity WRITE setOnboardingPromptOpacity NOTIFY onboardingPromptOpacityChanged)
    Q_PROPERTY(bool showOnboardingPrompt READ showOnboardingPrompt WRITE setShowOnboardingPrompt NOTIFY showOnboardingPromptChanged)
    // The manager's own overlay is shown (never set by the application's overlay).
    Q_PROPERTY(bool isOverlayVisible READ isOverlayVisible WRITE setOverlayVisible NOTIFY isOverlayVisibleChanged)
    Q_PROPERTY(QString selectedModel READ selectedModel NOTIFY selectedModelChanged)
    // The arrowhead may show; a stored false hides it (waveform and spinner still show).
    Q_PROPERTY(bool isPindleCursorEnabled READ isPindleCursorEnabled NOTIFY isPindleCursorEnabledChanged)
    Q_PROPERTY(bool hasSubmittedEmail READ hasSubmittedEmail NOTIFY hasSubmittedEmailChanged)
    Q_PROPERTY(bool isRequestingScreenContent READ isRequestingScreenContent WRITE setRequestingScreenContent NOTIFY isRequestingScreenContentChanged)
    Q_PROPERTY(bool allPermissionsGranted READ allPermissionsGranted NOTIFY permissionsChanged)

public:
    enum class CursorBodyVisibilityMode { AlwaysOn, PairedWithPill };
    static QString toString(CursorBodyVisibilityMode mode);
    // Exactly "alwaysOn" gives AlwaysOn; anything else PairedWithPill.
    static CursorBodyVisibilityMode visibilityModeFromString(const QString &raw);

    static inline const QString cursorBodyVisibilityModeKey = QStringLiteral("cursorBodyVisibilityMode");
    static inline const QString selectedModelKey = QStringLiteral("selectedClaudeModel");
    static inline const QString cursorEnabledKey = QStringLiteral("isPindleCursorEnabled");
    static inline const QString submittedEmailKey = QStringLiteral("hasSubmittedEmail");
    static inline const QString defaultModel = QStringLiteral("claude-sonnet-4-6");

    static inline const QString completedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString screenContentKey = QStringLiteral("hasScreenContentPermission");
    static inline const QString confirmedScreenRecordingKey =
        QStringLiteral("com.quillmarstone.hasPreviouslyConfirmedScreenRecordingPermission");
    // Posted to close the companion's status-bar panel.
    static inline const QString dismissPanelNotification = QStringLiteral("pindleDismissPanel");
    static constexpr int maxConversationHistory = 10;
    // How long a failed turn's message stays beside the companion before it fades out.
    static constexpr int voiceTurnErrorHoldMs = 4000;
    // The system prompt of every voice turn.
    static QString voiceTurnSystemPrompt();

    // Reads its four settings from the standard user defaults and builds the voice turn's
    // dictation manager, shortcut monitor and overlay; starts nothing.
    explicit CompanionManager(QObject *parent = nullptr);
    explicit CompanionManager(CompanionServices services, QObject *parent = nullptr);
    ~CompanionManager() override;

    // One parsed reply: what to say, and where the tag points (screenshot pixels, 1-based screen).
    struct PointingParseResult {
        QString spokenText;
        std::optional<QPointF> coordinate;
        std::optional<QString> elementLabel;
        std::optional<int> screenNumber;
        bool operator==(const PointingParseResult &) const = default;
    };
    // The reply without its trailing [POINT:…] tag, and what the tag says.
    static PointingParseResult parsePointingCoordinates(const QString &reply);
    // A pixel of `capture`'s screenshot as a global screen point (clamped into the screenshot).
    static QPointF screenPoint(const CompanionScreenCapture &capture, QPointF pixel);

    RerozDictationManager *rerozDictationManager() const { return m_rerozDictationManager; }
    GlobalPushToTalkShortcutMonitor *globalPushToTalkShortcutMonitor() const { return m_globalPushToTalkShortcutMonitor; }
    CompanionOverlay *overlayWindowManager() const { return m_overlayWindowManager.get(); }
    // Created on first use.
    ClaudeAPI *claudeAPI();
    ElevenLabsTTSClient *elevenLabsTTSClient();
    QList<ClaudeAPI::Exchange> conversationHistory() const { return m_conversationHistory; }
    bool hasCurrentResponseTask() const { return m_currentResponseTask.has_value(); }

    // The voice turn.
    void bindShortcutTransitions();
    void bindVoiceStateObservation();
    void bindAudioPowerLevel();
    void handleShortcutTransition(RerozPushToTalkShortcut::ShortcutTransition transition);
    void sendTranscriptToClaudeWithScreenshot(const QString &transcript);
    void scheduleTransientHideIfNeeded();

    // Start, permissions, onboarding and settings.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void refreshAllPermissions();
    void startPermissionPolling();
    Q_INVOKABLE void requestScreenContentPermission();
    Q_INVOKABLE void triggerOnboarding();
    Q_INVOKABLE void startOnboardingMusic();
    Q_INVOKABLE void stopOnboardingMusic();
    void fadeOutOnboardingMusic();
    // The music plays this long at 0.3, then fades out in 30 steps of 0.1 s.
    static constexpr double onboardingMusicMs = 90000;
    static constexpr int onboardingMusicFadeSteps = 30;
    static constexpr double onboardingMusicFadeStepMs = 100;
    Q_INVOKABLE void submitEmail(const QString &email);
    Q_INVOKABLE void setSelectedModel(const QString &model);
    // Shows the manager's own overlay on every current screen.
    void showOwnOverlay();
    AudioClipPlayer *onboardingMusicPlayer() const { return m_onboardingMusicPlayer.get(); }
    bool isPermissionPolling() const { return m_accessibilityCheckTimer != nullptr; }

    CompanionVoiceState voiceState() const { return m_voiceState; }
    int voiceStateValue() const { return static_cast<int>(m_voiceState); }
    void setVoiceState(CompanionVoiceState state);

    bool isAICommandActive() const { return m_isAICommandActive; }
    void setAICommandActive(bool active);

    CursorBodyVisibilityMode cursorBodyVisibilityMode() const { return m_cursorBodyVisibilityMode; }
    QString cursorBodyVisibilityModeText() const { return toString(m_cursorBodyVisibilityMode); }

    bool pillIsCurrentlyVisible() const { return m_pillIsCurrentlyVisible; }
    // Records the pill's visibility and logs it with the cursor body's settings.
    void setPillVisible(bool visible);

    std::optional<QString> lastTranscript() const { return m_lastTranscript; }
    QVariant lastTranscriptValue() const;
    QString voiceTurnError() const { return m_voiceTurnError; }
    void setLastTranscript(std::optional<QString> transcript);
    // What went wrong in the last voice turn, for the panel and the companion's bubble; empty
    // once a new turn starts.
    void setVoiceTurnError(const QString &text);

    double currentAudioPowerLevel() const { return m_currentAudioPowerLevel; }
    // Clamped to 0…1.
    void setCurrentAudioPowerLevel(double level);

    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    void setHasAccessibilityPermission(bool granted);
    bool hasScreenRecordingPermission() const { return m_hasScreenRecordingPermission; }
    void setHasScreenRecordingPermission(bool granted);
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    void setHasMicrophonePermission(bool granted);
    bool hasScreenContentPermission() const { return m_hasScreenContentPermission; }
    void setHasScreenContentPermission(bool granted);
    bool allPermissionsGranted() const;

    std::optional<QPointF> detectedElementScreenLocation() const { return m_detectedElementScreenLocation; }
    QVariant detectedElementScreenLocationValue() const;
    void setDetectedElementScreenLocation(std::optional<QPointF> location);
    std::optional<QRectF> detectedElementDisplayFrame() const { return m_detectedElementDisplayFrame; }
    QVariant detectedElementDisplayFrameValue() const;
    void setDetectedElementDisplayFrame(std::optional<QRectF> frame);
    std::optional<QString> detectedElementBubbleText() const { return m_detectedElementBubbleText; }
    QVariant detectedElementBubbleTextValue() const;
    void setDetectedElementBubbleText(std::optional<QString> text);
    // Location, display frame and bubble text back to none, in that order, each announced.
    Q_INVOKABLE void clearDetectedElementLocation();

    QObject *onboardingVideoPlayer() const { return m_onboardingVideoPlayer; }
    void setOnboardingVideoPlayer(QObject *player);
    bool showOnboardingVideo() const { return m_showOnboardingVideo; }
    void setShowOnboardingVideo(bool show);
    double onboardingVideoOpacity() const { return m_onboardingVideoOpacity; }
    void setOnboardingVideoOpacity(double opacity);
    // Plain members: the player's end and periodic observers that tearDownOnboardingVideo removes.
    std::optional<QMetaObject::Connection> onboardingVideoEndObserver;
    std::optional<QMetaObject::Connection> onboardingDemoTimeObserver;
    QString onboardingPromptText() const { return m_onboardingPromptText; }
    void setOnboardingPromptText(const QString &text);
    double onboardingPromptOpacity() const { return m_onboardingPromptOpacity; }
    void setOnboardingPromptOpacity(double opacity);
    bool showOnboardingPrompt() const { return m_showOnboardingPrompt; }
    void setShowOnboardingPrompt(bool show);
    // Removes the onboarding video: flag off, observers removed, player paused and dropped.
    Q_INVOKABLE void tearDownOnboardingVideo();

    bool isOverlayVisible() const { return m_isOverlayVisible; }
    void setOverlayVisible(bool visible);
    QString selectedModel() const { return m_selectedModel; }
    bool isPindleCursorEnabled() const { return m_isPindleCursorEnabled; }
    bool hasSubmittedEmail() const { return m_hasSubmittedEmail; }
    bool isRequestingScreenContent() const { return m_isRequestingScreenContent; }
    void setRequestingScreenContent(bool requesting);

Q_SIGNALS:
    void voiceStateChanged();
    void isAICommandActiveChanged();
    void cursorBodyVisibilityModeChanged();
    void pillIsCurrentlyVisibleChanged();
    void lastTranscriptChanged();
    void voiceTurnErrorChanged();
    void currentAudioPowerLevelChanged();
    void hasAccessibilityPermissionChanged();
    void hasScreenRecordingPermissionChanged();
    void hasMicrophonePermissionChanged();
    void hasScreenContentPermissionChanged();
    void detectedElementScreenLocationChanged();
    void detectedElementDisplayFrameChanged();
    void detectedElementBubbleTextChanged();
    void onboardingVideoPlayerChanged();
    void showOnboardingVideoChanged();
    void onboardingVideoOpacityChanged();
    void onboardingPromptTextChanged();
    void onboardingPromptOpacityChanged();
    void showOnboardingPromptChanged();
    void isOverlayVisibleChanged();
    void selectedModelChanged();
    void isPindleCursorEnabledChanged();
    void hasSubmittedEmailChanged();
    void isRequestingScreenContentChanged();
    void permissionsChanged();

private:
    CompanionVoiceState m_voiceState = CompanionVoiceState::Idle;
    bool m_isAICommandActive = false;
    CursorBodyVisibilityMode m_cursorBodyVisibilityMode = CursorBodyVisibilityMode::PairedWithPill;
    bool m_pillIsCurrentlyVisible = false;
    std::optional<QString> m_lastTranscript;
    QString m_voiceTurnError;
    QElapsedTimer m_voiceTurnErrorShown;
    double m_currentAudioPowerLevel = 0.0;
    bool m_hasAccessibilityPermission = false;
    bool m_hasScreenRecordingPermission = false;
    bool m_hasMicrophonePermission = false;
    bool m_hasScreenContentPermission = false;
    std::optional<QPointF> m_detectedElementScreenLocation;
    std::optional<QRectF> m_detectedElementDisplayFrame;
    std::optional<QString> m_detectedElementBubbleText;
    QPointer<QObject> m_onboardingVideoPlayer;
    bool m_showOnboardingVideo = false;
    double m_onboardingVideoOpacity = 0.0;
    QString m_onboardingPromptText;
    double m_onboardingPromptOpacity = 0.0;
    bool m_showOnboardingPrompt = false;
    bool m_isOverlayVisible = false;
    QString m_selectedModel;
    bool m_isPindleCursorEnabled = true;
    bool m_hasSubmittedEmail = false;
    bool m_isRequestingScreenContent = false;

    void buildVoiceTurn();
    void handleDictationFlags(bool recording, bool finalizing, bool preparing);
    QCoro::Task<void> runResponse(QString transcript, CancellationToken cancel);
    QCoro::Task<void> runTransientHide(CancellationToken cancel);
    QCoro::Task<void> runScreenContentRequest();
    void stopSpeech();
    // Reports the failure (not a cancellation) after `prefix` and ends the turn idle unless cancelled.
    void finishFailedTurn(const QString &prefix, const QString &userText, std::exception_ptr failure,
                          const CancellationToken &cancel);
    ScreenGrabber *screenGrabber() const;
    Scheduler &scheduler() const;

    CompanionServices m_services;
    std::unique_ptr<AudioClipPlayer> m_onboardingMusicPlayer;
    Scheduler::Id m_onboardingMusicFadeTimer = 0;
    RerozDictationManager *m_rerozDictationManager = nullptr;
    GlobalPushToTalkShortcutMonitor *m_globalPushToTalkShortcutMonitor = nullptr;
    std::unique_ptr<CompanionOverlay> m_overlayWindowManager;
    std::unique_ptr<ClaudeAPI> m_claudeAPI;
    std::unique_ptr<ElevenLabsTTSClient> m_elevenLabsTTSClient;
    QList<ClaudeAPI::Exchange> m_conversationHistory;
    std::optional<CancellationToken> m_currentResponseTask;
    QMetaObject::Connection m_shortcutTransitionCancellable;
    QMetaObject::Connection m_voiceStateCancellable;
    QMetaObject::Connection m_audioPowerCancellable;
    QTimer *m_accessibilityCheckTimer = nullptr;
    std::optional<CancellationToken> m_pendingKeyboardShortcutStartTask;
    // The held chord was left to the app's dictation; its release is the app's too.
    bool m_chordLeftToApp = false;
    std::optional<CancellationToken> m_transientHideTask;
};
