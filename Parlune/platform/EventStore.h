#pragma once

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>
#include <vector>

// The user's calendars: who may read them, the events in a stretch of time (each occurrence of a
// repeating event on its own), saving a new event into the default calendar, and adding a
// reminder to a task list of the same store.
class EventStore
{
public:
    // The numbers are those the access log line prints.
    enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, FullAccess = 3, WriteOnly = 4 };

    struct Event {
        QString title;    // empty: untitled
        QDateTime start;  // an instant; all-day events start at local midnight
        QDateTime end;
        QString location;
        QString notes;
        bool allDay = false;
    };

    struct NewEvent {
        QString title;
        QDateTime start;
        QDateTime end;
        std::optional<QString> location;
        std::optional<QString> notes;
    };

    // A to-do for the user, kept in a task list beside the calendars.
    struct NewReminder {
        QString title;
        std::optional<QDateTime> due;
        std::optional<QString> listName; // absent: the default task list
    };

    struct AccessAnswer {
        bool granted = false;
        std::optional<QString> error; // the request itself failed
    };

    // A refused save or an unreadable calendar, with its description for the user.
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const QString &description)
            : std::runtime_error(description.toStdString())
        {
        }
        QString description() const { return QString::fromStdString(what()); }
    };

    virtual ~EventStore() = default;

    // Read without asking the user.
    virtual AuthorizationStatus authorizationStatus() = 0;
    virtual QCoro::Task<AccessAnswer> requestFullAccess() = 0;
    // Every event of every calendar that overlaps [start, end), repeats expanded; throws Error.
    virtual QCoro::Task<std::vector<Event>> events(QDateTime start, QDateTime end) = 0;
    // The name of the calendar new events go to; absent when there is none.
    virtual QCoro::Task<std::optional<QString>> defaultCalendar() = 0;
    // Saves into the default calendar; throws Error when the store refuses.
    virtual QCoro::Task<void> save(NewEvent event) = 0;
    // Adds a to-do to the named task list, else the default one; throws Error when the store refuses.
    virtual QCoro::Task<void> saveReminder(NewReminder reminder) = 0;

    // The process-wide store: the one installed at launch, or one that has no calendars.
    static EventStore &shared();
    static void install(EventStore *store);

    // The refusals every store shares, so the user reads the same words whichever serves.
    static void checkSavable(const NewEvent &event);
};
