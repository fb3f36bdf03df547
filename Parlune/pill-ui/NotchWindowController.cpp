#include "pill-ui/NotchWindowController.h"

#include "pill-ui/PillWindowController.h"

NotchWindowController &NotchWindowController::shared()
{
    static NotchWindowController *instance = new NotchWindowController;
    return *instance;
}

void NotchWindowController::install(PillWindowController *pill)
{
    m_pill = pill;
}

void NotchWindowController::setState(NotchState state)
{
    m_model.setState(state);
}
