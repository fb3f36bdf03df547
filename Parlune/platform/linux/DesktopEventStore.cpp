/*
 * Forwards each calendar call to one backing store, which the first call of whatever kind picks
 * and which stays in place for the life of the object. Callers may need to wait during that first
 * call, since connecting to the calendar service happens inside it.
 */
#include "platform/linux/DesktopEventStore.h"

#include "platform/Log.h"
#include "platform/linux/EdsEventStore.h"
#include "platform/linux/IcsEventStore.h"

PARLUNE_LOGGING_CATEGORY(lcDesktopEventStore, "EventStore")

EventStore &DesktopEventStore::chosen()
{
    // Concurrent first callers wait here until the choice is made. Both ways out of the lambda
    // leave m_store set, which the dereference below relies on.
    std::call_once(m_choosing, [this] {
        // A variable that is set but empty counts as not set, so Evolution Data Server is still
        // tried.
        if (qEnvironmentVariableIsEmpty("PARLUNE_CALENDAR_ICS")) {
            QString why;
            m_store = EdsEventStore::connect(&why);
            if (m_store) {
                Log::line(lcDesktopEventStore(), QStringLiteral("Parlune EventStore: calendars from Evolution Data Server"));
                return;
            }
            Log::line(lcDesktopEventStore(), QStringLiteral("Parlune EventStore: no Evolution Data Server (") + why + QStringLiteral(")"));
        }
        auto file = std::make_unique<IcsEventStore>(IcsEventStore::defaultPath());
        Log::line(lcDesktopEventStore(), QStringLiteral("Parlune EventStore: calendar file ") + file->path());
        m_store = std::move(file);
    });
    return *m_store;
}

EventStore::AuthorizationStatus DesktopEventStore::authorizationStatus()
{
    return chosen().authorizationStatus();
}

QCoro::Task<EventStore::AccessAnswer> DesktopEventStore::requestFullAccess()
{
    co_return co_await chosen().requestFullAccess();
}

QCoro::Task<std::vector<EventStore::Event>> DesktopEventStore::events(QDateTime start, QDateTime end)
{
    co_return co_await chosen().events(start, end);
}

QCoro::Task<std::optional<QString>> DesktopEventStore::defaultCalendar()
{
    co_return co_await chosen().defaultCalendar();
}

QCoro::Task<void> DesktopEventStore::save(NewEvent event)
{
    co_await chosen().save(std::move(event));
}

QCoro::Task<void> DesktopEventStore::saveReminder(NewReminder reminder)
{
    co_await chosen().saveReminder(std::move(reminder));
}
