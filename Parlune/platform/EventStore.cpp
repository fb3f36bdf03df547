#include "platform/EventStore.h"

#include <atomic>

namespace {
class NoEventStore final : public EventStore
{
public:
    AuthorizationStatus authorizationStatus() override { return AuthorizationStatus::NotDetermined; }
    QCoro::Task<AccessAnswer> requestFullAccess() override
    {
        co_return AccessAnswer{false, QStringLiteral("no calendar store is set up")};
    }
    QCoro::Task<std::vector<Event>> events(QDateTime, QDateTime) override { co_return {}; }
    QCoro::Task<std::optional<QString>> defaultCalendar() override { co_return std::nullopt; }
    QCoro::Task<void> save(NewEvent) override
    {
        throw Error(QStringLiteral("no default calendar"));
        co_return;
    }
    QCoro::Task<void> saveReminder(NewReminder) override
    {
        throw Error(QStringLiteral("no task list"));
        co_return;
    }
};

NoEventStore noStore;
std::atomic<EventStore *> installedEventStore{nullptr};
} // namespace

EventStore &EventStore::shared()
{
    EventStore *store = installedEventStore.load();
    return store ? *store : noStore;
}

void EventStore::install(EventStore *store)
{
    installedEventStore.store(store);
}

void EventStore::checkSavable(const NewEvent &event)
{
    if (!event.start.isValid() || !event.end.isValid())
        throw Error(QStringLiteral("the event's start or end is out of range"));
    if (event.end < event.start)
        throw Error(QStringLiteral("the event would end before it starts"));
}
