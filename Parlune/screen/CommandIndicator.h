#pragma once

// What shows the user that an AI command runs and how loud it hears; in the application it is
// the companion cursor, handed in by the composition root.
class CommandIndicator
{
public:
    virtual ~CommandIndicator() = default;
    // The command began listening.
    virtual void commandStarted() = 0;
    // The level to draw, from 0 to 1.
    virtual void commandLevel(double level) = 0;
    virtual void commandEnded() = 0;
};
