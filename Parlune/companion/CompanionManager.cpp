#include "companion/CompanionManager.h"

#include "platform/Log.h"

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcCursorBody, "CursorBody")

namespace {
template<typename T>
QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}
} // namespace

CompanionManager::CompanionManager(QObject *parent)
    : QObject(parent)
{
}

void CompanionManager::setVoiceState(CompanionVoiceState state)
{
    if (m_voiceState == state)
        return;
    m_voiceState = state;
    Q_EMIT voiceStateChanged();
}

void CompanionManager::setCurrentAudioPowerLevel(double level)
{
    level = std::clamp(level, 0.0, 1.0);
    if (m_level == level)
        return;
    m_level = level;
    Q_EMIT currentAudioPowerLevelChanged();
}

void CompanionManager::setAICommandActive(bool active)
{
    if (m_isAICommandActive == active)
        return;
    m_isAICommandActive = active;
    Q_EMIT isAICommandActiveChanged();
}

void CompanionManager::setPillVisible(bool visible)
{
    m_pillIsCurrentlyVisible = visible;
    Q_EMIT pillIsCurrentlyVisibleChanged();
    Log::line(lcCursorBody(), QStringLiteral("Brenvoll CursorBody: pillVisible -> ") + (visible ? QStringLiteral("true") : QStringLiteral("false"))
                                  + QStringLiteral(" (mode=alwaysOn, shouldShow=true)"));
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
