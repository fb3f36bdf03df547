#include "companion/CompanionManager.h"

#include <algorithm>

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
