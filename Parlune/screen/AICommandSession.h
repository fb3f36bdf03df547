#pragma once

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

class ClaudeClient;
class CompanionManager;
class LocalWhisperClient;
class ScreenCapture;

// Turns a tap or hold of the AI-command key into an answer at the cursor.
class AICommandSession : public QObject
{
    Q_OBJECT

public:
    AICommandSession(LocalWhisperClient *whisper, ClaudeClient *claude, ScreenCapture *screenCapture,
                     CompanionManager *companion, QObject *parent = nullptr);

    QCoro::Task<void> begin();
    QCoro::Task<void> end();
    QCoro::Task<void> triggerSilent();

private:
    QPointer<LocalWhisperClient> m_whisper;
    QPointer<ClaudeClient> m_claude;
    QPointer<ScreenCapture> m_screenCapture;
    QPointer<CompanionManager> m_companion;
};
