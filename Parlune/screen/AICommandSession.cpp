#include "screen/AICommandSession.h"

#include "app/cloud/ClaudeClient.h"
#include "companion/CompanionManager.h"
#include "screen/ScreenCapture.h"
#include "voice/recognition/LocalWhisperClient.h"

AICommandSession::AICommandSession(LocalWhisperClient *whisper, ClaudeClient *claude, ScreenCapture *screenCapture,
                                   CompanionManager *companion, QObject *parent)
    : QObject(parent)
    , m_whisper(whisper)
    , m_claude(claude)
    , m_screenCapture(screenCapture)
    , m_companion(companion)
{
}

QCoro::Task<void> AICommandSession::begin()
{
    co_return;
}

QCoro::Task<void> AICommandSession::end()
{
    co_return;
}

QCoro::Task<void> AICommandSession::triggerSilent()
{
    co_return;
}
