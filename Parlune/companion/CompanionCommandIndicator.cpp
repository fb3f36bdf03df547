/*
 * Passes an AI command's start, level and end on to the companion manager, which clamps the level
 * to the range 0 to 1. The manager is held by QPointer, so calls that arrive after its destruction
 * do nothing.
 */
#include "companion/CompanionCommandIndicator.h"

#include "companion/CompanionManager.h"

CompanionCommandIndicator::CompanionCommandIndicator(CompanionManager *companion)
    : m_companion(companion)
{
}

void CompanionCommandIndicator::commandStarted()
{
    if (!m_companion)
        return;
    m_companion->setAICommandActive(true);
    m_companion->setVoiceState(CompanionVoiceState::Listening);
}

void CompanionCommandIndicator::commandLevel(double level)
{
    if (m_companion)
        m_companion->setCurrentAudioPowerLevel(level);
}

void CompanionCommandIndicator::commandEnded()
{
    if (!m_companion)
        return;
    m_companion->setCurrentAudioPowerLevel(0);
    m_companion->setVoiceState(CompanionVoiceState::Idle);
    m_companion->setAICommandActive(false);
}
