#pragma once

#include "platform/EventStore.h"

#include <memory>
#include <mutex>

// The calendars of this desktop, chosen at first use: the iCalendar file that
// PARLUNE_CALENDAR_ICS names; else Evolution Data Server when it answers on the session bus;
// else Application Support/Brenvoll/calendar.ics.
class DesktopEventStore final : public EventStore
{
public:
    AuthorizationStatus authorizationStatus() override;
    QCoro::Task<AccessAnswer> requestFullAccess() override;
    QCoro::Task<std::vector<Event>> events(QDateTime start, QDateTime end) override;
    QCoro::Task<std::optional<QString>> defaultCalendar() override;
    QCoro::Task<void> save(NewEvent event) override;
    QCoro::Task<void> saveReminder(NewReminder reminder) override;

private:
    EventStore &chosen();

    std::once_flag m_choosing;
    std::unique_ptr<EventStore> m_store;
};
