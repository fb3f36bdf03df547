/*
 * Exercises the calendar store on real .ics files in a temporary folder: reading expanded events
 * for a day, adding events and to-dos, and refusing a file it can't parse. Most tests write the
 * shared sample calendar, build a store on its path and wait for its asynchronous calls through
 * the event loop. Results are checked from two sides, as events read back through the store and as
 * raw bytes in the file, because entries made by other programs must survive a save. Expected
 * times depend on the process running in the New York zone.
 */
#include "platform/linux/IcsEventStore.h"
#include "support/EventLoop.h"
#include "support/FileBytes.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

// Runs in New York (TZ): floating and all-day times are read there.
namespace {
// The weekly entry starts on 5 May and counts six occurrences: 5, 12, 19 and 26 May, 2 and 9 June.
// The 19th is excluded but still uses up one of the six, and the second entry with the same UID
// replaces the one on the 12th.
const QByteArray calendar = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Someone Else//Planner//EN
X-WR-CALNAME:Home
BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:STANDARD
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE
BEGIN:VEVENT
UID:weekly@test
DTSTAMP:20260101T000000Z
DTSTART;TZID=America/New_York:20260505T090000
DTEND;TZID=America/New_York:20260505T093000
RRULE:FREQ=WEEKLY;COUNT=6
EXDATE;TZID=America/New_York:20260519T090000
SUMMARY:Standup
LOCATION:Room 1
END:VEVENT
BEGIN:VEVENT
UID:weekly@test
DTSTAMP:20260101T000000Z
RECURRENCE-ID;TZID=America/New_York:20260512T090000
DTSTART;TZID=America/New_York:20260512T110000
DTEND;TZID=America/New_York:20260512T113000
SUMMARY:Standup (moved)
END:VEVENT
BEGIN:VEVENT
UID:allday@test
DTSTAMP:20260101T000000Z
DTSTART;VALUE=DATE:20260512
DTEND;VALUE=DATE:20260513
SUMMARY:Holiday
END:VEVENT
BEGIN:VEVENT
UID:berlin@test
DTSTAMP:20260101T000000Z
DTSTART;TZID=Europe/Berlin:20260512T180000
DTEND;TZID=Europe/Berlin:20260512T190000
SUMMARY:Berlin call
END:VEVENT
BEGIN:VEVENT
UID:floating@test
DTSTAMP:20260101T000000Z
DTSTART:20260512T150000
DTEND:20260512T160000
SUMMARY:Floating
END:VEVENT
BEGIN:VTODO
UID:todo@test
DTSTAMP:20260101T000000Z
SUMMARY:Someone else's task
X-OTHER-APP-FLAG:keep me
END:VTODO
END:VCALENDAR
)";

// Names the zone outright, so the instant does not depend on the process's own zone; in May it is
// four hours behind UTC.
QDateTime ny(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone("America/New_York"));
}

// Sorts its own copy by start, so the expected lists don't depend on the order the store returns.
// Times are turned into local time, which is why the zone of the process matters.
QStringList describe(std::vector<EventStore::Event> events)
{
    std::stable_sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    QStringList lines;
    for (const auto &event : events)
        lines << event.start.toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) + QStringLiteral("..")
                     + event.end.toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) + QLatin1Char(' ') + event.title;
    return lines;
}

// Asks for one local day, from its midnight to the next.
std::vector<EventStore::Event> eventsOn(IcsEventStore &store, int month, int day)
{
    const QDate date(2026, month, day);
    return EventLoop::await(store.events(date.startOfDay(), date.addDays(1).startOfDay()));
}
} // namespace

TEST(IcsEventStoreTest, RepeatsExceptionsZonesAndFloatingTimesAreExpanded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("calendar.ics"));
    ASSERT_TRUE(writeAll(path, calendar));
    IcsEventStore store(path);
    EXPECT_EQ(store.authorizationStatus(), EventStore::AuthorizationStatus::FullAccess);

    // 18:00 in Berlin is 16:00 UTC in May and so 12:00 in New York. The holiday's end date is
    // exclusive, hence midnight on the 13th, and the standup shows only at its moved time, not at
    // 09:00 as well.
    EXPECT_EQ(describe(eventsOn(store, 5, 12)), (QStringList{QStringLiteral("05-12 00:00..05-13 00:00 Holiday"),
                                                           QStringLiteral("05-12 11:00..05-12 11:30 Standup (moved)"),
                                                           QStringLiteral("05-12 12:00..05-12 13:00 Berlin call"),
                                                           QStringLiteral("05-12 15:00..05-12 16:00 Floating")}));
    EXPECT_EQ(describe(eventsOn(store, 5, 5)), QStringList{QStringLiteral("05-05 09:00..05-05 09:30 Standup")});
    // The excluded week and the week after the last occurrence are empty; one week in between is not.
    EXPECT_TRUE(eventsOn(store, 5, 19).empty());
    EXPECT_EQ(describe(eventsOn(store, 5, 26)), QStringList{QStringLiteral("05-26 09:00..05-26 09:30 Standup")});
    // The sixth and last occurrence falls on 9 June, so a count that skipped the excluded week
    // would wrongly reach the 16th.
    EXPECT_TRUE(eventsOn(store, 6, 16).empty());
    EXPECT_EQ(eventsOn(store, 5, 5).front().location, QStringLiteral("Room 1"));
}

TEST(IcsEventStoreTest, SavingKeepsWhatOthersWroteAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("calendar.ics"));
    ASSERT_TRUE(writeAll(path, calendar));
    IcsEventStore store(path);
    EventStore::NewEvent event;
    // Commas and semicolons have to be escaped in iCalendar text, so this title comes back whole
    // only if writing and reading agree.
    event.title = QStringLiteral("Dinner, \"late\"; at 8");
    event.start = ny(5, 12, 19);
    event.end = ny(5, 12, 20, 30);
    event.location = QStringLiteral("Luigi's");
    EventLoop::await(store.save(event));

    const QByteArray saved = readAll(path);
    for (const char *kept : {"X-OTHER-APP-FLAG:keep me", "BEGIN:VTODO", "X-WR-CALNAME:Home", "PRODID:-//Someone Else//Planner//EN",
                             "EXDATE;TZID=America/New_York:20260519T090000", "TZID:Europe/Berlin"})
        EXPECT_TRUE(saved.contains(kept)) << kept;
    const auto day = eventsOn(store, 5, 12);
    // describe() sorts by start and 19:00 is the latest that day, so the new event is the last
    // line.
    EXPECT_EQ(describe(day).last(), QStringLiteral("05-12 19:00..05-12 20:30 Dinner, \"late\"; at 8"));

    // A new file starts as a calendar of its own, in a folder made for it.
    IcsEventStore fresh(dir.filePath(QStringLiteral("new/calendar.ics")));
    EventLoop::await(fresh.save(event));
    EXPECT_EQ(describe(eventsOn(fresh, 5, 12)), QStringList{QStringLiteral("05-12 19:00..05-12 20:30 Dinner, \"late\"; at 8")});

    // Ends at 18:59, a minute before it starts, which the store must refuse by throwing.
    event.end = event.start.addSecs(-60);
    EXPECT_THROW(EventLoop::await(fresh.save(event)), EventStore::Error);
}

TEST(IcsEventStoreTest, RemindersAreToDosInTheSameFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("calendar.ics"));
    ASSERT_TRUE(writeAll(path, calendar));
    IcsEventStore store(path);
    // Taken before the reminders are saved, to compare the same day afterwards.
    const auto before = eventsOn(store, 5, 12);
    EventLoop::await(store.saveReminder({QStringLiteral("Call the plumber"), ny(5, 18, 10), QStringLiteral("Errands")}));
    EventLoop::await(store.saveReminder({QStringLiteral("Buy milk"), std::nullopt, std::nullopt}));

    const QByteArray saved = readAll(path);
    // 10:00 in New York on 18 May is 14:00 UTC, the form in which the due time is stored; the list
    // name ends up as a category.
    for (const char *kept : {"X-OTHER-APP-FLAG:keep me", "X-WR-CALNAME:Home", "SUMMARY:Call the plumber", "DUE:20260518T140000Z",
                             "CATEGORIES:Errands", "SUMMARY:Buy milk", "STATUS:NEEDS-ACTION"})
        EXPECT_TRUE(saved.contains(kept)) << kept;
    EXPECT_EQ(saved.count("BEGIN:VTODO"), 3); // the other program's and the two new ones
    // To-dos are not events: the day reads as before.
    EXPECT_EQ(describe(eventsOn(store, 5, 12)), describe(before));

    // A new file starts as a calendar of its own.
    IcsEventStore fresh(dir.filePath(QStringLiteral("new/calendar.ics")));
    EventLoop::await(fresh.saveReminder({QStringLiteral("Water the plants"), std::nullopt, std::nullopt}));
    EXPECT_TRUE(readAll(fresh.path()).contains("BEGIN:VCALENDAR"));
    EXPECT_TRUE(readAll(fresh.path()).contains("SUMMARY:Water the plants"));
}

TEST(IcsEventStoreTest, AnUnparsableFileIsReportedAndNeverWrittenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("calendar.ics"));
    // One text is no calendar at all; the other has the right frame around a start that is not a
    // date.
    for (const QByteArray &broken : {QByteArray("this is not a calendar\n"),
                                     QByteArray("BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:notadate\nEND:VEVENT\nEND:VCALENDAR\n")}) {
        ASSERT_TRUE(writeAll(path, broken));
        IcsEventStore store(path);
        EXPECT_EQ(store.authorizationStatus(), EventStore::AuthorizationStatus::NotDetermined);
        const auto answer = EventLoop::await(store.requestFullAccess());
        EXPECT_FALSE(answer.granted);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(answer.error.has_value());
        EXPECT_TRUE(answer.error->startsWith(QStringLiteral("calendar.ics "))) << answer.error->toStdString();
        EventStore::NewEvent event;
        event.title = QStringLiteral("x");
        // A valid hour-long event, so the exception below can come only from the state of the
        // file.
        event.start = ny(5, 12, 19);
        event.end = ny(5, 12, 20);
        EXPECT_THROW(EventLoop::await(store.save(event)), EventStore::Error);
        EXPECT_THROW(EventLoop::await(store.saveReminder({QStringLiteral("x"), std::nullopt, std::nullopt})), EventStore::Error);
        // Compared after both refused saves, so neither may have touched a byte.
        EXPECT_EQ(readAll(path), broken);
    }
}
