/*
 * Answers calendar and reminder calls from plain public fields, which a test fills beforehand and
 * inspects afterwards. No coroutine here awaits anything, so each finishes without suspending, and
 * nothing locks the fields.
 */
#pragma once

#include "platform/EventStore.h"

// An event store in memory: a settable access state and answer, a fixed list of events (each
// returned when it overlaps the asked range, in list order), and the saves and reminders it was handed.
class FakeEventStore final : public EventStore
{
public:
    AuthorizationStatus authorizationStatus() override { return status; }
    QCoro::Task<AccessAnswer> requestFullAccess() override
    {
        ++requests;
        // A refused answer leaves status as it was.
        if (answer.granted)
            status = AuthorizationStatus::FullAccess;
        co_return answer;
    }
    QCoro::Task<std::vector<Event>> events(QDateTime start, QDateTime end) override
    {
        asked.emplace_back(start, end);
        std::vector<Event> overlapping;
        for (const Event &event : stored) {
            // An event of no length counts at the range's start but not at its end: one at 10:00
            // is in 10:00–11:00, not in 9:00–10:00. The second test alone would drop it from both.
            if (event.start == event.end ? (event.start >= start && event.start < end) : (event.start < end && event.end > start))
                overlapping.push_back(event);
        }
        co_return overlapping;
    }
    QCoro::Task<std::optional<QString>> defaultCalendar() override { co_return calendar; }
    QCoro::Task<void> save(NewEvent event) override
    {
        // Runs first, so what it throws comes ahead of the calendar and refusal errors.
        checkSavable(event);
        if (!calendar)
            throw Error(QStringLiteral("no default calendar"));
        if (refusal)
            throw Error(*refusal);
        saved.push_back(std::move(event));
        co_return;
    }

    QCoro::Task<void> saveReminder(NewReminder reminder) override
    {
        // Unlike save(), needs no default calendar.
        if (refusal)
            throw Error(*refusal);
        reminders.push_back(std::move(reminder));
        co_return;
    }

    AuthorizationStatus status = AuthorizationStatus::FullAccess;
    AccessAnswer answer{true, std::nullopt};
    int requests = 0;
    std::vector<Event> stored;
    std::vector<std::pair<QDateTime, QDateTime>> asked;
    std::optional<QString> calendar = QStringLiteral("Personal");
    // While set, both save calls throw it as their error text and store nothing.
    std::optional<QString> refusal;
    std::vector<NewEvent> saved;
    std::vector<NewReminder> reminders;
};
