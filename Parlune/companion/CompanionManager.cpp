#include "companion/CompanionManager.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcCursorBody, "CompanionManager")

namespace {
QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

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

CompanionManager::CursorBodyVisibilityMode CompanionManager::visibilityModeFromString(const QString &raw)
{
    return raw == QLatin1String("alwaysOn") ? CursorBodyVisibilityMode::AlwaysOn : CursorBodyVisibilityMode::PairedWithPill;
}

CompanionManager::CompanionManager(QObject *parent)
    : QObject(parent)
{
    const UserDefaults &defaults = UserDefaults::standard();
    m_cursorBodyVisibilityMode = visibilityModeFromString(defaults.string(cursorBodyVisibilityModeKey).value_or(QString()));
    m_selectedModel = defaults.string(selectedModelKey).value_or(defaultModel);
    // Any stored object counts; only a stored false turns the arrowhead off.
    m_isPindleCursorEnabled = defaults.contains(cursorEnabledKey) ? defaults.boolValue(cursorEnabledKey) : true;
    m_hasSubmittedEmail = defaults.boolValue(submittedEmailKey);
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

void CompanionManager::setCurrentAudioPowerLevel(double level)
{
    m_currentAudioPowerLevel = std::clamp(level, 0.0, 1.0);
    Q_EMIT currentAudioPowerLevelChanged();
}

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

void CompanionManager::tearDownOnboardingVideo()
{
    setShowOnboardingVideo(false);
    if (onboardingDemoTimeObserver) {
        QObject::disconnect(*onboardingDemoTimeObserver);
        onboardingDemoTimeObserver.reset();
    }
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
