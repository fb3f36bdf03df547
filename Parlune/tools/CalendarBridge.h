#pragma once

#include "platform/EventStore.h"
#include "tools/ToolContext.h"

#include <QString>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

class Clock;

// The three calendar tools over the user's event store: a day's events, the first free slot of a
// day, and a new event in the default calendar; and reminders, kept in the same store's task
// lists. Every operation answers with one text.
// Days and times are those of the system time zone, their names those of the system locale.
class CalendarBridge
{
public:
    CalendarBridge(EventStore &store, Clock &clock);

    QCoro::Task<QString> listEvents(int dayOffset);
    QCoro::Task<QString> findSlot(qint64 durationMinutes, int dayOffset, int earliestHour, int latestHour);
    // Asks the user first ("Add 'title' on Tue 12 May 19:00 to Personal?"); without a way to ask,
    // or without a yes, nothing is saved: the default calendar is often an online account.
    QCoro::Task<QString> createEvent(QString title, QString startIso, qint64 durationMinutes,
                                     std::optional<QString> location, std::optional<QString> notes,
                                     ToolContext context);

    // The tool entry points: read the model's input, then call the operation above.
    QCoro::Task<QString> findOpenSlot(nlohmann::json input);
    QCoro::Task<QString> createCalendarEvent(nlohmann::json input, ToolContext context);
    // add_reminder: a to-do in the store's task list, once the user has said yes.
    QCoro::Task<QString> addReminder(nlohmann::json input, ToolContext context);

    // "Add 'title' on ddd d MMM HH:mm to <calendar>": what the user is asked to allow.
    static QString action(const QString &title, const QDateTime &start, const std::optional<QString> &calendar);
    // The lines under the question: the length, and the location and notes when there are any.
    static QStringList details(const EventStore::NewEvent &event);

    // 2026-05-12T19:00:00.250+01:00, 2026-05-12T19:00:00Z, or 2026-05-12T19:00:00 in the local zone.
    static std::optional<QDateTime> parseFlexibleISO(const QString &text);

    static QString deniedMessage();
    static QString notGrantedMessage();

private:
    // Absent when the calendars may be read; otherwise the text the operation answers with.
    QCoro::Task<std::optional<QString>> ensureAccess();
    QString dayLabel(int dayOffset) const;
    QString formatSlot(const QDateTime &start, qint64 durationMinutes, int dayOffset) const;
    QDateTime now() const;

    EventStore &m_store;
    Clock &m_clock;
};
