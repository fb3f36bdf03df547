/*
 * Admits one command at a time: start() asks the callback and remembers an admitted hold, end()
 * accepts only a remembered one.
 */
#include "app/CommandLatch.h"

#include "platform/Log.h"

PARLUNE_LOGGING_CATEGORY(lcCommandLatch, "CommandLatch")

CommandLatch::CommandLatch(std::function<bool(Road)> running)
    : m_running(std::move(running))
{
}

bool CommandLatch::start(Road road, const QString &what)
{
    if (m_running && m_running(road)) {
        Log::line(lcCommandLatch(), QStringLiteral("Brenvoll AppDelegate: %1 dropped, a command is running").arg(what));
        return false;
    }
    // A tap has no end, so its entry would never be erased.
    if (road != Road::AICommandTap)
        m_holding.insert(road);
    return true;
}

bool CommandLatch::end(Road road)
{
    return m_holding.erase(road) > 0;
}
