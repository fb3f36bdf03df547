#pragma once

#include "companion/CompanionVoiceState.h"

#include <QObject>

// The companion's observable state, set by dictation, the AI command and the pill and drawn by
// the overlay.
class CompanionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int voiceState READ voiceStateValue NOTIFY voiceStateChanged)
    // 0…1, sizes the overlay's waveform while dictating.
    Q_PROPERTY(double currentAudioPowerLevel READ currentAudioPowerLevel WRITE setCurrentAudioPowerLevel NOTIFY currentAudioPowerLevelChanged)

public:
    explicit CompanionManager(QObject *parent = nullptr);

    CompanionVoiceState voiceState() const { return m_voiceState; }
    int voiceStateValue() const { return static_cast<int>(m_voiceState); }
    void setVoiceState(CompanionVoiceState state);

    double currentAudioPowerLevel() const { return m_level; }
    void setCurrentAudioPowerLevel(double level);

Q_SIGNALS:
    void voiceStateChanged();
    void currentAudioPowerLevelChanged();

private:
    CompanionVoiceState m_voiceState = CompanionVoiceState::Idle;
    double m_level = 0.0;
};
