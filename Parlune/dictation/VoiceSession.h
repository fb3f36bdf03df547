#pragma once

#include <QObject>
#include <QPointer>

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

private:
    QPointer<PillPresenter> m_pillController;
    QPointer<PillModel> m_pillModel;
    QPointer<OverlayWindowController> m_overlay;
    LocalWhisperClient *m_localWhisper;
};
