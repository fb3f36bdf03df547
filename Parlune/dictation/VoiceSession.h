#pragma once

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <optional>

class LocalWhisperClient;
class OverlayWindowController;
class PillModel;
class PillPresenter;

// Push-to-talk dictation from key to pasted text.
class VoiceSession : public QObject
{
    Q_OBJECT

public:
    VoiceSession(PillPresenter *pillController, PillModel *pillModel, OverlayWindowController *overlay,
                 QObject *parent = nullptr);

    // The on-device transcriber; the AI command shares it so that one model is loaded.
    LocalWhisperClient *localWhisper() const { return m_localWhisper; }

    // Push-to-talk: start recording on the key's hold, finish (transcribe, deliver) on release.
    QCoro::Task<void> startRecording();
    QCoro::Task<void> finishRecording();

    // Average power of the microphone in decibels while recording; nothing when not recording.
    std::optional<double> recorderAveragePower() const;

private:
    QPointer<PillPresenter> m_pillController;
    QPointer<PillModel> m_pillModel;
    QPointer<OverlayWindowController> m_overlay;
    LocalWhisperClient *m_localWhisper;
};
