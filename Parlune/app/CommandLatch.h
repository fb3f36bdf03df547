#pragma once

#include <QString>

#include <functional>
#include <set>

// One command at a time, whichever key or desktop gesture starts it. The AI command and a
// dictation both type into the field in front, so a start while another command runs (a
// dictation records, an AI command records or thinks) is dropped with a log line, and so is the
// end of that dropped hold, which would otherwise end the command that runs.
class CommandLatch
{
public:
    // Where a command starts; a hold's end is paired with its own start.
    enum class Road { ActivationHold, ActivationShiftHold, AICommandTap, AICommandHold, PushToTalk };

    // `running`: whether a command runs now, as seen by a start on that road.
    explicit CommandLatch(std::function<bool(Road)> running);

    // Whether the command of `road` may start now; a drop is logged, naming `what`.
    bool start(Road road, const QString &what);
    // Whether the end (or cancel) of `road`'s hold goes on: only when its start went on.
    bool end(Road road);

private:
    std::function<bool(Road)> m_running;
    std::set<Road> m_holding;
};
