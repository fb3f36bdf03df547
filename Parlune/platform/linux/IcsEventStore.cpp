/*
 * Keeps a calendar in one iCalendar file, read afresh for each query and rewritten whole for each
 * save. Reading parses the text, notes which occurrences of repeating events have been replaced,
 * then lets libical expand each VEVENT and hand every occurrence to collect(), which converts it
 * to local time and filters it. Saving builds one component and passes it to addComponent(), which
 * reads, extends and replaces the file under a mutex. Parse failures become Error, so a damaged
 * file stops a save before anything is written.
 */
#include "platform/linux/IcsEventStore.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUuid>

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {
using Component = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;

// The parsed file; throws EventStore::Error when it is not one valid VCALENDAR.
Component parse(const QByteArray &text, const QString &name)
{
    icalerror_clear_errno();
    Component root(icalparser_parse_string(text.constData()), &icalcomponent_free);
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        throw EventStore::Error(name + QStringLiteral(" is not an iCalendar file (no VCALENDAR)"));
    // The parser keeps going past faults and marks them with X-LIC-ERROR properties.
    std::vector<icalcomponent *> pending{root.get()};
    // Walks the whole tree with an explicit stack, since an error can sit at any depth, for
    // example in a VALARM inside a VEVENT. One marked fault rejects the file; `root` frees the
    // tree when this throws.
    while (!pending.empty()) {
        icalcomponent *component = pending.back();
        pending.pop_back();
        if (icalproperty *error = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY)) {
            throw EventStore::Error(name + QStringLiteral(" cannot be read: ")
                                    + QString::fromUtf8(icalproperty_get_xlicerror(error)));
        }
        for (icalcomponent *child = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); child;
             child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
            pending.push_back(child);
    }
    return root;
}

// An absent file reads as empty, which the callers treat as a calendar without entries. A file
// that exists but cannot be opened throws instead, so a save does not mistake it for a new one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw EventStore::Error(QFileInfo(path).fileName() + QStringLiteral(" cannot be opened: ") + file.errorString());
    return file.readAll();
}

// True for all-day dates and for times with neither a zone nor the UTC mark: the ones whose
// wall-clock fields hold wherever the user is.
bool isFloating(const icaltimetype &time)
{
    return icaltime_is_date(time) || (!time.zone && !icaltime_is_utc(time));
}

// A span's seconds back into an instant: floating and all-day times were counted as if in UTC,
// so their fields are the local wall-clock time.
QDateTime instant(time_t seconds, bool floating)
{
    // A floating 09:00 was counted as 09:00 UTC, so reading it back in UTC gives 09:00 again,
    // which is then taken as local. A zoned time is a real instant and is only converted.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc());
    if (!floating)
        return utc.toLocalTime();
    return QDateTime(utc.date(), utc.time(), Qt::LocalTime);
}

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// What collect() needs from eventsIn(), passed through libical's untyped pointer. Both pointers
// are borrowed from eventsIn()'s own variables and hold only during the expansion.
struct Collector {
    std::vector<EventStore::Event> *events = nullptr;
    QDateTime start;
    QDateTime end;
    // Occurrences that a RECURRENCE-ID component replaces: UID and the occurrence's seconds.
    const std::set<std::pair<QString, time_t>> *replaced = nullptr;
};

// The range is half open. An event without length would fail the general test at the very start of
// the range, so it has its own: for 10:00 to 11:00, one at 10:00 counts and one at 11:00 does not.
bool overlaps(const QDateTime &eventStart, const QDateTime &eventEnd, const QDateTime &start, const QDateTime &end)
{
    if (eventStart == eventEnd)
        return eventStart >= start && eventStart < end;
    return eventStart < end && eventEnd > start;
}

// Called by libical once for each occurrence; `component` is the event itself, `span` the
// occurrence's times.
void collect(icalcomponent *component, icaltime_span *span, void *data)
{
    auto *collector = static_cast<Collector *>(data);
    const icaltimetype dtstart = icalcomponent_get_dtstart(component);
    const bool floating = isFloating(dtstart);
    // Only the repeating event's own occurrences are dropped here. The component that replaces one
    // carries a RECURRENCE-ID and must pass, or the occurrence would vanish altogether.
    if (!icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY)
        && collector->replaced->count({text(icalcomponent_get_uid(component)), span->start}))
        return;
    EventStore::Event event;
    event.start = instant(span->start, floating);
    if (icaltime_is_date(dtstart)) {
        // An all-day event lasts whole days: to the DTEND date (exclusive), or one day.
        const icaltimetype dtend = icalcomponent_get_dtend(component);
        // The length comes from the event's dates and is added to this occurrence's date, so a
        // clock change in between does not matter. DTSTART 1 May with DTEND 3 May is two days and
        // ends as 3 May begins; an equal or earlier DTEND still gives one day.
        const QDate first(dtstart.year, dtstart.month, dtstart.day);
        const qint64 days = icaltime_is_null_time(dtend) ? 1 : first.daysTo(QDate(dtend.year, dtend.month, dtend.day));
        event.end = event.start.date().addDays(std::max<qint64>(days, 1)).startOfDay();
    } else {
        event.end = instant(span->end, floating);
    }
    if (!overlaps(event.start, event.end, collector->start, collector->end))
        return;
    event.title = text(icalcomponent_get_summary(component));
    event.location = text(icalcomponent_get_location(component));
    event.notes = text(icalcomponent_get_description(component));
    event.allDay = icaltime_is_date(dtstart);
    collector->events->push_back(std::move(event));
}

// A time whose TZID the parser left unresolved, in the calendar's VTIMEZONE or the system's zone.
icaltimetype zoned(icaltimetype time, icalproperty *property, icalcomponent *root)
{
    // A time that already has a zone, is UTC or is a plain date needs nothing. One whose TZID is
    // found in neither place stays floating.
    if (time.zone || icaltime_is_utc(time) || icaltime_is_date(time))
        return time;
    if (icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
        const char *name = icalparameter_get_tzid(tzid);
        icaltimezone *zone = icalcomponent_get_timezone(root, name);
        if (!zone)
            zone = icaltimezone_get_builtin_timezone(name);
        if (zone)
            time.zone = zone;
    }
    return time;
}

// Without a zone the fields are counted as UTC, the same way the expansion counts them, so the
// result can be compared with span->start.
time_t seconds(const icaltimetype &time)
{
    return icaltime_as_timet_with_zone(time, time.zone ? time.zone : icaltimezone_get_utc_timezone());
}

// Also used for what is saved: times written in UTC need no VTIMEZONE in the file.
icaltimetype utcTime(const QDateTime &instant)
{
    return icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}
} // namespace

IcsEventStore::IcsEventStore(QString path)
    : m_path(std::move(path))
{
}

QString IcsEventStore::defaultPath()
{
    const QString chosen = qEnvironmentVariable("PARLUNE_CALENDAR_ICS");
    if (!chosen.isEmpty())
        return chosen;
    return QDir(AppPaths::brenvollDir()).filePath(QStringLiteral("calendar.ics"));
}

// Turns the exception from reading or parsing into text. An empty file is not parsed, because it
// has no VCALENDAR and would be reported as broken.
QString IcsEventStore::problem() const
{
    try {
        const QByteArray content = readFile(m_path);
        if (!content.isEmpty())
            parse(content, QFileInfo(m_path).fileName());
    } catch (const Error &error) {
        return error.description();
    }
    return {};
}

EventStore::AuthorizationStatus IcsEventStore::authorizationStatus()
{
    // The file is ours to read; it only has to be readable.
    return problem().isEmpty() ? AuthorizationStatus::FullAccess : AuthorizationStatus::NotDetermined;
}

// No user is asked: the answer is simply whether the file can be read and parsed right now, with
// the reason when it cannot.
QCoro::Task<EventStore::AccessAnswer> IcsEventStore::requestFullAccess()
{
    const QString why = problem();
    if (!why.isEmpty())
        co_return AccessAnswer{false, why};
    co_return AccessAnswer{true, std::nullopt};
}

std::vector<EventStore::Event> IcsEventStore::eventsIn(const QByteArray &calendar, const QDateTime &start, const QDateTime &end)
{
    std::vector<Event> events;
    if (calendar.isEmpty())
        return events;
    Component root = parse(calendar, QStringLiteral("the calendar"));

    // Gathered in a pass of its own before any expansion, because a replacing component may stand
    // after the repeating event in the file.
    std::set<std::pair<QString, time_t>> replaced;
    for (icalcomponent *event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        if (icalproperty *rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY))
            replaced.insert({text(icalcomponent_get_uid(event)), seconds(zoned(icalproperty_get_recurrenceid(rid), rid, root.get()))});
    }

    // Floating times are counted as UTC by the expansion: widen the range by more than any
    // zone's offset and keep what overlaps once the times are local.
    Collector collector{&events, start, end, &replaced};
    const icaltimetype from = utcTime(start.addDays(-2));
    const icaltimetype to = utcTime(end.addDays(2));
    for (icalcomponent *event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        // Without a DTSTART there is nothing to place in time, so the event is passed over.
        if (icaltime_is_null_time(icalcomponent_get_dtstart(event)))
            continue;
        icalcomponent_foreach_recurrence(event, from, to, collect, &collector);
    }
    return events;
}

// Nothing here awaits, so reading, parsing and expanding all run in one go on the calling thread.
QCoro::Task<std::vector<EventStore::Event>> IcsEventStore::events(QDateTime start, QDateTime end)
{
    co_return eventsIn(readFile(m_path), start, end);
}

QCoro::Task<std::optional<QString>> IcsEventStore::defaultCalendar()
{
    co_return QFileInfo(m_path).fileName();
}

QCoro::Task<void> IcsEventStore::save(NewEvent event)
{
    checkSavable(event);
    icalcomponent *vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_set_dtstart(vevent, utcTime(event.start));
    icalcomponent_set_dtend(vevent, utcTime(event.end));
    // libical copies the strings it is given, so the temporary UTF-8 buffers may go at the end of
    // each statement.
    icalcomponent_set_summary(vevent, event.title.toUtf8().constData());
    if (event.location)
        icalcomponent_set_location(vevent, event.location->toUtf8().constData());
    if (event.notes)
        icalcomponent_set_description(vevent, event.notes->toUtf8().constData());
    addComponent(vevent);
    co_return;
}

QCoro::Task<void> IcsEventStore::saveReminder(NewReminder reminder)
{
    // Checked before the component is allocated, so throwing leaves nothing to free. A reminder
    // without a due time is accepted.
    if (reminder.due && !reminder.due->isValid())
        throw Error(QStringLiteral("the reminder's due time is out of range"));
    icalcomponent *vtodo = icalcomponent_new(ICAL_VTODO_COMPONENT);
    icalcomponent_set_summary(vtodo, reminder.title.toUtf8().constData());
    icalcomponent_set_status(vtodo, ICAL_STATUS_NEEDSACTION);
    if (reminder.due)
        icalcomponent_set_due(vtodo, utcTime(*reminder.due));
    if (reminder.listName)
        icalcomponent_add_property(vtodo, icalproperty_new_categories(reminder.listName->toUtf8().constData()));
    addComponent(vtodo);
    co_return;
}

void IcsEventStore::addComponent(icalcomponent *component)
{
    // Takes ownership before anything can throw, so the caller must not free the component,
    // whatever happens.
    Component added(component, &icalcomponent_free);
    // Held from the read to the replacement. Otherwise two saves could start from the same
    // content, and the later write would drop the earlier one's entry.
    std::lock_guard lock(m_writing);
    const QString name = QFileInfo(m_path).fileName();
    const QByteArray content = readFile(m_path);
    Component root(nullptr, &icalcomponent_free);
    // A file with nothing but white space also starts a new calendar. Any other content has to
    // parse; the exception leaves the file as it was.
    if (content.trimmed().isEmpty()) {
        root.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
        icalcomponent_add_property(root.get(), icalproperty_new_version("2.0"));
        icalcomponent_add_property(root.get(), icalproperty_new_prodid("-//Parlune//Calendar//EN"));
    } else {
        root = parse(content, name);
    }

    // iCalendar requires a UID and a DTSTAMP on both VEVENT and VTODO, so they are set here for
    // both kinds.
    const QByteArray uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
    icalcomponent_set_uid(component, uid.constData());
    icalcomponent_set_dtstamp(component, utcTime(QDateTime::currentDateTimeUtc()));
    // The tree owns the component from here on; without release() it would be freed twice.
    icalcomponent_add_component(root.get(), added.release());

    // The _r variant returns a buffer that the caller owns, hence the copy and the free.
    char *serialised = icalcomponent_as_ical_string_r(root.get());
    const QByteArray out(serialised);
    free(serialised);

    QString error;
    if (!AtomicFile::replace(m_path, out, &error))
        throw Error(name + QStringLiteral(" cannot be written: ") + error);
}
