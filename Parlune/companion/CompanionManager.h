#pragma once

#include "companion/CompanionVoiceState.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVariant>

#include <optional>

// The companion's observable state, set by dictation, the AI command and the pill and drawn by
// the overlay. Points and frames are Qt's global screen coordinates (top-left origin).
class CompanionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int voiceState READ voiceStateValue NOTIFY voiceStateChanged)
    // 0…1, sizes the overlay's waveform while dictating.
    Q_PROPERTY(double currentAudioPowerLevel READ currentAudioPowerLevel WRITE setCurrentAudioPowerLevel NOTIFY currentAudioPowerLevelChanged)
    // An AI command runs: the waveform takes the AI-command colour.
    Q_PROPERTY(bool isAICommandActive READ isAICommandActive WRITE setAICommandActive NOTIFY isAICommandActiveChanged)
    Q_PROPERTY(bool pillIsCurrentlyVisible READ pillIsCurrentlyVisible NOTIFY pillIsCurrentlyVisibleChanged)
    // Null or a QPointF: where the companion flies and points.
    Q_PROPERTY(QVariant detectedElementScreenLocation READ detectedElementScreenLocationValue NOTIFY detectedElementScreenLocationChanged)
    // Null or a QRectF: the frame of the display that holds the location.
    Q_PROPERTY(QVariant detectedElementDisplayFrame READ detectedElementDisplayFrameValue NOTIFY detectedElementDisplayFrameChanged)
    // Null or the pointing bubble's text; null lets the companion pick one of its own phrases.
    Q_PROPERTY(QVariant detectedElementBubbleText READ detectedElementBubbleTextValue NOTIFY detectedElementBubbleTextChanged)

public:
    explicit CompanionManager(QObject *parent = nullptr);

    CompanionVoiceState voiceState() const { return m_voiceState; }
    int voiceStateValue() const { return static_cast<int>(m_voiceState); }
    void setVoiceState(CompanionVoiceState state);

    double currentAudioPowerLevel() const { return m_level; }
    void setCurrentAudioPowerLevel(double level);

    bool isAICommandActive() const { return m_isAICommandActive; }
    void setAICommandActive(bool active);

    bool pillIsCurrentlyVisible() const { return m_pillIsCurrentlyVisible; }
    // Records the pill's visibility and logs it.
    void setPillVisible(bool visible);

    std::optional<QPointF> detectedElementScreenLocation() const { return m_detectedElementScreenLocation; }
    QVariant detectedElementScreenLocationValue() const;
    void setDetectedElementScreenLocation(std::optional<QPointF> location);
    std::optional<QRectF> detectedElementDisplayFrame() const { return m_detectedElementDisplayFrame; }
    QVariant detectedElementDisplayFrameValue() const;
    void setDetectedElementDisplayFrame(std::optional<QRectF> frame);
    std::optional<QString> detectedElementBubbleText() const { return m_detectedElementBubbleText; }
    QVariant detectedElementBubbleTextValue() const;
    void setDetectedElementBubbleText(std::optional<QString> text);
    // Location, display frame and bubble text back to none: the pointer disappears.
    Q_INVOKABLE void clearDetectedElementLocation();

Q_SIGNALS:
    void voiceStateChanged();
    void currentAudioPowerLevelChanged();
    void isAICommandActiveChanged();
    void pillIsCurrentlyVisibleChanged();
    void detectedElementScreenLocationChanged();
    void detectedElementDisplayFrameChanged();
    void detectedElementBubbleTextChanged();

private:
    CompanionVoiceState m_voiceState = CompanionVoiceState::Idle;
    double m_level = 0.0;
    bool m_isAICommandActive = false;
    bool m_pillIsCurrentlyVisible = false;
    std::optional<QPointF> m_detectedElementScreenLocation;
    std::optional<QRectF> m_detectedElementDisplayFrame;
    std::optional<QString> m_detectedElementBubbleText;
};
