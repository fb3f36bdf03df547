#pragma once

#include "platform/EventStore.h"

#include <QString>

#include <mutex>

typedef struct icalcomponent_impl icalcomponent;

// The calendar kept in one iCalendar file, for desktops without Evolution Data Server. Saving
// adds a VEVENT (a reminder, a VTODO) and writes the file atomically, keeping every component and
// property it did not make; a file that cannot be parsed is reported and never written over.
class IcsEventStore final : public EventStore
{
public:
    explicit IcsEventStore(QString path);

    // $PARLUNE_CALENDAR_ICS, else Application Support/Brenvoll/calendar.ics.
    static QString defaultPath();

    const QString &path() const { return m_path; }

    AuthorizationStatus authorizationStatus() override;
    QCoro::Task<AccessAnswer> requestFullAccess() override;
    QCoro::Task<std::vector<Event>> events(QDateTime start, QDateTime end) override;
    QCoro::Task<std::optional<QString>> defaultCalendar() override;
    QCoro::Task<void> save(NewEvent event) override;
    // A VTODO in the same file: the file has no task lists, so a list name is kept as its category.
    QCoro::Task<void> saveReminder(NewReminder reminder) override;

    // The events of iCalendar text that overlap [start, end), repeats expanded; floating and
    // all-day times are read in the local zone. Throws Error when the text cannot be parsed.
    static std::vector<Event> eventsIn(const QByteArray &calendar, const QDateTime &start, const QDateTime &end);

private:
    // Reads the file (or starts one), adds the component and writes it back; throws Error.
    void addComponent(icalcomponent *component);
    // The file's problem, or empty when it is absent or parses.
    QString problem() const;

    QString m_path;
    std::mutex m_writing; // one read-modify-write at a time
};
