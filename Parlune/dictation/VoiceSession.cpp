#include "dictation/VoiceSession.h"

#include "companion/OverlayWindowController.h"
#include "pill/PillModel.h"
#include "pill/PillPresenter.h"
#include "voice/LocalWhisperClient.h"

VoiceSession::VoiceSession(PillPresenter *pillController, PillModel *pillModel, OverlayWindowController *overlay,
                           QObject *parent)
    : QObject(parent)
    , m_pillController(pillController)
    , m_pillModel(pillModel)
    , m_overlay(overlay)
    , m_localWhisper(new LocalWhisperClient(this))
{
}

QCoro::Task<void> VoiceSession::startRecording()
{
    co_return;
}

QCoro::Task<void> VoiceSession::finishRecording()
{
    co_return;
}

std::optional<double> VoiceSession::recorderAveragePower() const
{
    return std::nullopt;
}
