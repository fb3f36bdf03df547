#pragma once

#include "screen/CommandIndicator.h"

#include <QPointer>

class CompanionManager;

// The AI command's state on the companion cursor: listening with the command's level while it
// runs, idle afterwards.
class CompanionCommandIndicator : public CommandIndicator
{
public:
    explicit CompanionCommandIndicator(CompanionManager *companion);

    void commandStarted() override;
    void commandLevel(double level) override;
    void commandEnded() override;

private:
    QPointer<CompanionManager> m_companion;
};
