/*
 * Turns requests about calendar events and reminders into calls on the event store and answers
 * with a text, also when the store throws its Error. findOpenSlot and createCalendarEvent read the
 * model's JSON and hand over to findSlot and createEvent. listEvents, findSlot and createEvent
 * await ensureAccess first and answer with its message if there is one. The two writing paths,
 * createEvent and addReminder, check their texts, put one question to the user through
 * ToolConfirmation and save only on Answer::Allowed. Day offsets count from now(), which is the
 * injected clock in local time.
 */
#include "tools/CalendarBridge.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "tools/IsoDateTime.h"
#include "tools/QuestionText.h"
#include "tools/ToolConfirmation.h"
#include "tools/ToolInput.h"

#include <QLocale>

#include <algorithm>
#include <limits>

PARLUNE_LOGGING_CATEGORY(lcCalendarBridge, "CalendarBridge")

using json = nlohmann::json;

namespace {
const QString logPrefix = QStringLiteral("Brenvoll CalendarBridge: ");

QString hhmm(const QDateTime &instant)
{
    // Converted to local time first, so an event kept in another zone shows at the user's own
    // hour.
    return QLocale::system().toString(instant.toLocalTime(), QStringLiteral("HH:mm"));
}

// A whole number of days from today; a day past what a date can hold is none.
std::optional<QDate> dayOf(const QDateTime &now, qint64 offset)
{
    // The date part of `now` decides what "today" is, so callers pass a local time, as now()
    // gives.
    const QDate day = now.date().addDays(offset);
    if (!day.isValid())
        return std::nullopt;
    return day;
}

// The hour of a day as an instant; hour 24 is the next midnight.
QDateTime atHour(const QDate &day, int hour)
{
    // QTime(24, 0) would be invalid. startOfDay is used instead of 00:00 because a clock change
    // can skip midnight in some zones.
    if (hour >= 24)
        return day.addDays(1).startOfDay();
    return QDateTime(day, QTime(hour, 0), Qt::LocalTime);
}

int clampedHour(qint64 hour)
{
    // The upper bound is 24 and not 23, because atHour reads 24 as the end of the day. An hour of
    // 30 becomes 24, and -3 becomes 0.
    return int(std::clamp<qint64>(hour, 0, 24));
}

int clampedOffset(qint64 offset)
{
    // A bare cast could wrap: 4294967296 days would turn into 0 and the answer would be about
    // today.
    return int(std::clamp<qint64>(offset, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString capitalisedWords(const QString &text)
{
    // Empty words are kept by the split, so runs of spaces survive the join. "tuesday may 12"
    // becomes "Tuesday May 12".
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}
} // namespace

CalendarBridge::CalendarBridge(EventStore &store, Clock &clock)
    : m_store(store)
    , m_clock(clock)
{
}

QDateTime CalendarBridge::now() const
{
    return m_clock.now().toLocalTime();
}

QString CalendarBridge::deniedMessage()
{
    return QStringLiteral("Calendar access is currently DENIED for Parlune. To fix:\n"
                          "\n"
                          "1. Open System Settings \u2192 Privacy & Security \u2192 Calendars.\n"
                          "2. If Parlune is in the list, turn its toggle ON.\n"
                          "3. If Parlune ISN'T in the list, run this in Terminal once, then ask me again:\n"
                          "   tccutil reset Calendar com.tovrine.brenvoll");
}

QString CalendarBridge::notGrantedMessage()
{
    return QStringLiteral("Calendar access wasn't granted. If you didn't see a permission dialog, the OS may have stale state for "
                          "Parlune \u2014 run this in Terminal once and try again:\n"
                          "   tccutil reset Calendar com.tovrine.brenvoll\n"
                          "Otherwise, open System Settings \u2192 Privacy & Security \u2192 Calendars and turn Parlune on.");
}

// An empty result lets the caller go on. Restricted and Denied are answered at once without a
// request; NotDetermined and WriteOnly go on to ask for full access, since write-only access does
// not cover reading events.
QCoro::Task<std::optional<QString>> CalendarBridge::ensureAccess()
{
    Log::line(lcCalendarBridge(), logPrefix + QStringLiteral("ensureAccess() entered"));
    const auto status = m_store.authorizationStatus();
    Log::line(lcCalendarBridge(), logPrefix + QStringLiteral("existing auth status = ") + QString::number(int(status))
                                      + QStringLiteral(" (3=fullAccess, 0=notDetermined, 2=denied, 1=restricted)"));
    switch (status) {
    case EventStore::AuthorizationStatus::Restricted:
    case EventStore::AuthorizationStatus::Denied:
        co_return deniedMessage();
    case EventStore::AuthorizationStatus::FullAccess:
        co_return std::nullopt;
    case EventStore::AuthorizationStatus::NotDetermined:
    case EventStore::AuthorizationStatus::WriteOnly:
        break;
    }
    Log::line(lcCalendarBridge(), logPrefix + QStringLiteral("requesting full access \u2014 TCC dialog should appear"));
    const auto answer = co_await m_store.requestFullAccess();
    // Looked at before `granted`, so that a request that failed is reported with its error and not
    // as a refusal by the user.
    if (answer.error) {
        Log::line(lcCalendarBridge(), logPrefix + QStringLiteral("request threw: ") + *answer.error);
        co_return QStringLiteral("Calendar access request failed: ") + *answer.error;
    }
    Log::line(lcCalendarBridge(), logPrefix + QStringLiteral("requestFullAccessToEvents returned granted=")
                                      + (answer.granted ? QStringLiteral("true") : QStringLiteral("false")));
    if (!answer.granted)
        co_return notGrantedMessage();
    co_return std::nullopt;
}

// Offsets -1, 0 and 1 get fixed English words, the others a weekday and date without a year. With
// today at 7 May 2026, offset 5 gives "Tuesday May 12" in an English locale.
QString CalendarBridge::dayLabel(int dayOffset) const
{
    switch (dayOffset) {
    case -1:
        return QStringLiteral("yesterday");
    case 0:
        return QStringLiteral("today");
    case 1:
        return QStringLiteral("tomorrow");
    default:
        break;
    }
    QDateTime day = now().addDays(dayOffset);
    if (!day.isValid())
        day = now();
    return QLocale::system().toString(day, QStringLiteral("dddd MMM d"));
}

// The length shown is the one asked for, not the size of the gap found: 14:00 with 45 minutes and
// offset 1 gives "Tomorrow, 14:00–14:45 (45 min open)". The two-day bound is the same as in
// findSlot and keeps the multiplication by 60 from overflowing.
QString CalendarBridge::formatSlot(const QDateTime &start, qint64 durationMinutes, int dayOffset) const
{
    return capitalisedWords(dayLabel(dayOffset)) + QStringLiteral(", ") + hhmm(start) + QStringLiteral("\u2013")
        + hhmm(start.addSecs(std::min<qint64>(durationMinutes, 2 * 24 * 60) * 60)) + QStringLiteral(" (") + QString::number(durationMinutes)
        + QStringLiteral(" min open)");
}

QCoro::Task<QString> CalendarBridge::listEvents(int dayOffset)
{
    if (auto message = co_await ensureAccess())
        co_return *message;
    const auto day = dayOf(now(), dayOffset);
    if (!day)
        co_return QStringLiteral("couldn't compute day");
    // The window runs from one start of day to the next and not over 24 hours, because a day with
    // a clock change can last 23 or 25.
    const QDateTime start = day->startOfDay();
    const QDateTime end = day->addDays(1).startOfDay();
    if (!start.isValid() || !end.isValid())
        co_return QStringLiteral("couldn't compute day window");

    std::vector<EventStore::Event> events;
    try {
        events = co_await m_store.events(start, end);
    } catch (const EventStore::Error &error) {
        co_return QStringLiteral("couldn't read calendar: ") + error.description();
    }
    // Sorted here so that the list does not depend on the store's order; events with the same
    // start keep the order they came in.
    std::stable_sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.start < b.start; });

    const QString label = dayLabel(dayOffset);
    if (events.empty())
        co_return QStringLiteral("(") + label + QStringLiteral(" is clear \u2014 no events)");
    QStringList lines;
    lines << label + QStringLiteral(" (") + QString::number(events.size()) + QStringLiteral(" event")
            + (events.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("):");
    for (const auto &event : events) {
        // An entry reads like "  09:00–10:00  Stand-up · Room 2", where the part from the dot on
        // appears only if there is a location.
        QString line = QStringLiteral("  ") + hhmm(event.start) + QStringLiteral("\u2013") + hhmm(event.end) + QStringLiteral("  ")
            + (event.title.isEmpty() ? QStringLiteral("(untitled)") : event.title);
        if (!event.location.isEmpty())
            line += QStringLiteral(" \u00b7 ") + event.location;
        lines << line;
    }
    co_return lines.join(QLatin1Char('\n'));
}

QCoro::Task<QString> CalendarBridge::findSlot(qint64 durationMinutes, int dayOffset, int earliestHour, int latestHour)
{
    if (auto message = co_await ensureAccess())
        co_return *message;
    const QDateTime current = now();
    const auto day = dayOf(current, dayOffset);
    if (!day)
        co_return QStringLiteral("couldn't compute day");
    const QDateTime windowStart = atHour(*day, earliestHour);
    if (!windowStart.isValid())
        co_return QStringLiteral("couldn't compute window start");
    const QDateTime windowEnd = atHour(*day, latestHour);
    if (!windowEnd.isValid())
        co_return QStringLiteral("couldn't compute window end");

    // Today's search starts no sooner than five minutes from now: with a window from 9, it starts
    // at 14:07 when it is 14:02, but at 9:00 when it is 7:00. For another day the whole window
    // counts.
    const QDateTime searchStart = dayOffset == 0 ? std::max(windowStart, current.addSecs(300)) : windowStart;
    const QString label = dayLabel(dayOffset);
    // Reached when today's window has run out, for example at 17:58 with a latest hour of 18,
    // since the search would start at 18:03. Equal or reversed hours such as 18 to 9 end here too,
    // so the loop below works on a window with some length.
    if (!(searchStart < windowEnd) || earliestHour >= latestHour) {
        co_return QStringLiteral("(") + label + QStringLiteral(" is fully past or outside working hours ")
            + QString::number(earliestHour) + QStringLiteral("\u2013") + QString::number(latestHour) + QStringLiteral(")");
    }

    std::vector<EventStore::Event> events;
    try {
        events = co_await m_store.events(searchStart, windowEnd);
    } catch (const EventStore::Error &error) {
        co_return QStringLiteral("couldn't read calendar: ") + error.description();
    }
    std::vector<std::pair<QDateTime, QDateTime>> busy;
    for (const auto &event : events) {
        // An invalid time has no usable place in the sort or the comparisons below, so such an
        // event blocks nothing.
        if (event.start.isValid() && event.end.isValid())
            busy.emplace_back(event.start, event.end);
    }
    std::stable_sort(busy.begin(), busy.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    // Nothing longer than two days fits a window of one day; the bound keeps the sums in range.
    const qint64 length = std::min<qint64>(durationMinutes, 2 * 24 * 60) * 60;
    // The cursor is the earliest moment not yet ruled out, and as `busy` is sorted by start, the
    // first gap that fits is the earliest. Take 60 minutes from 9:00 with events 9:30–10:30 and
    // 10:00–11:00: 10:00 is past 9:30, so the cursor moves to 10:30; 11:30 is past 10:00, so it
    // moves to 11:00. No event is left, and 11:00–12:00 is the answer if the window reaches that
    // far.
    QDateTime cursor = searchStart;
    for (const auto &[start, end] : busy) {
        // With <= a slot may end at the very minute the next event starts.
        if (cursor.addSecs(length) <= start)
            co_return formatSlot(cursor, durationMinutes, dayOffset);
        // The later of the two is taken because a short event inside a long one must not move the
        // cursor back: after 9:00–12:00, one at 10:00–11:00 leaves it at 12:00.
        cursor = std::max(cursor, end);
    }
    // The stretch after the last event, or the whole window when nothing is busy, is bounded by
    // the window's end and not by an event.
    if (cursor.addSecs(length) <= windowEnd)
        co_return formatSlot(cursor, durationMinutes, dayOffset);
    co_return QStringLiteral("(no ") + QString::number(durationMinutes) + QStringLiteral("-min slot free on ") + label
        + QStringLiteral(" within ") + QString::number(earliestHour) + QStringLiteral(":00\u2013") + QString::number(latestHour)
        + QStringLiteral(":00)");
}

std::optional<QDateTime> CalendarBridge::parseFlexibleISO(const QString &text)
{
    // A missing zone and fractions of a second are accepted here, while addReminder reads its
    // due_iso with the stricter settings.
    return IsoDateTime::parse(text, IsoDateTime::Zone::Optional, IsoDateTime::Fraction::Allowed);
}

QString CalendarBridge::action(const QString &title, const QDateTime &start, const std::optional<QString> &calendar)
{
    // createEvent refuses a title that does not fit whole before it calls this, so the user is
    // asked about the same title that is saved.
    return QStringLiteral("Add '") + QuestionText::whole(title) + QStringLiteral("' on ")
        + QLocale::system().toString(start.toLocalTime(), QStringLiteral("ddd d MMM HH:mm")) + QStringLiteral(" to ")
        + (calendar ? QuestionText::whole(*calendar) : QStringLiteral("your default calendar"));
}

QStringList CalendarBridge::details(const EventStore::NewEvent &event)
{
    // Worked out from the event itself and not from the requested duration, so the question shows
    // what will be saved, including any clamping done in createEvent.
    const qint64 minutes = event.start.secsTo(event.end) / 60;
    QStringList lines{QStringLiteral("Length: %1 minutes, until %2")
                          .arg(minutes)
                          .arg(QLocale::system().toString(event.end.toLocalTime(), QStringLiteral("ddd d MMM HH:mm")))};
    if (event.location && !event.location->isEmpty())
        lines.append(QStringLiteral("Location: ") + QuestionText::whole(*event.location));
    if (event.notes && !event.notes->isEmpty())
        lines.append(QStringLiteral("Notes: ") + QuestionText::whole(*event.notes));
    return lines;
}

// The order matters: access, the start time, the store's own check and the text lengths are
// settled before the question, so the user is not asked about an event already known to be
// refused. Nothing is written until the answer is in.
QCoro::Task<QString> CalendarBridge::createEvent(QString title, QString startIso, qint64 durationMinutes,
                                                 std::optional<QString> location, std::optional<QString> notes,
                                                 ToolContext context)
{
    if (auto message = co_await ensureAccess())
        co_return *message;
    const auto start = parseFlexibleISO(startIso);
    if (!start)
        co_return QStringLiteral("couldn't parse start_iso. Use ISO 8601 like '2026-05-12T19:00:00+01:00' or '2026-05-12T19:00:00Z'.");

    EventStore::NewEvent event;
    event.title = title;
    event.start = *start;
    // The clamp keeps the multiplication in range: at most 10^12 minutes, or 6 * 10^13 seconds. A
    // negative length is kept and puts the end before the start, for checkSavable to judge.
    event.end = start->addSecs(std::clamp<qint64>(durationMinutes, -1'000'000'000'000, 1'000'000'000'000) * 60);
    event.location = location;
    event.notes = notes;
    try {
        // A save the store would refuse needs no question.
        EventStore::checkSavable(event);
    } catch (const EventStore::Error &error) {
        co_return QStringLiteral("couldn't save event: ") + error.description();
    }
    // Everything saved is shown whole in the question; what cannot be is not saved.
    for (const auto &[name, value] : {std::pair{QStringLiteral("a title"), std::optional<QString>(title)},
                                      std::pair{QStringLiteral("a location"), location}, std::pair{QStringLiteral("notes"), notes}}) {
        if (value && !QuestionText::fitsWhole(*value))
            co_return QStringLiteral("refused: %1 of more than %2 characters cannot be shown to the user whole; shorten it")
                .arg(name)
                .arg(QuestionText::wholeLimit);
    }
    std::optional<QString> calendar;
    try {
        // Needed before the question, which names the calendar. If the lookup throws, `calendar`
        // stays empty and action() writes "your default calendar".
        calendar = co_await m_store.defaultCalendar();
    } catch (const EventStore::Error &) {
        // Named generically in the question; the save reports what is wrong.
    }
    const QString asked = action(title, *start, calendar);
    // Unreachable and Declined both save nothing but tell the model different things: in the first
    // case the user was not asked and the event can still be suggested, in the second the user did
    // not allow it. `context` is moved from here on.
    switch (co_await ToolConfirmation::ask(std::move(context), asked, details(event))) {
    case ToolConfirmation::Answer::Unreachable:
        co_return QStringLiteral("refused: adding a calendar event needs the user's yes; suggest it to the user instead");
    case ToolConfirmation::Answer::Declined:
        co_return QStringLiteral("not created: the user did not allow it");
    case ToolConfirmation::Answer::Allowed:
        break;
    }
    try {
        // `event` is given away here, so the answer below is built from title, start and location,
        // which this coroutine still holds as its own values.
        co_await m_store.save(std::move(event));
    } catch (const EventStore::Error &error) {
        co_return QStringLiteral("couldn't save event: ") + error.description();
    }
    QString text = QStringLiteral("Created '") + title + QStringLiteral("' for ")
        + QLocale::system().toString(start->toLocalTime(), QStringLiteral("ddd MMM d, HH:mm")) + QStringLiteral(" (")
        + QString::number(durationMinutes) + QStringLiteral(" min)");
    if (location && !location->isEmpty())
        text += QStringLiteral(" at ") + *location;
    co_return text + QStringLiteral(".");
}

QCoro::Task<QString> CalendarBridge::findOpenSlot(json input)
{
    const auto duration = ToolInput::integer(input, "duration_minutes");
    // A slot of no length is free everywhere and tells the user nothing.
    if (!duration || *duration <= 0)
        co_return QStringLiteral("missing duration_minutes");
    // Without values in the input the search covers today from 9 to 18. Bounding happens before
    // the narrowing to int, so findSlot gets hours from 0 to 24, as atHour needs.
    const int dayOffset = clampedOffset(ToolInput::integer(input, "day_offset").value_or(0));
    const int earliest = clampedHour(ToolInput::integer(input, "earliest_hour").value_or(9));
    const int latest = clampedHour(ToolInput::integer(input, "latest_hour").value_or(18));
    co_return co_await findSlot(*duration, dayOffset, earliest, latest);
}

QCoro::Task<QString> CalendarBridge::createCalendarEvent(json input, ToolContext context)
{
    const auto title = ToolInput::string(input, "title");
    const auto startIso = ToolInput::string(input, "start_iso");
    if (!title || !startIso)
        co_return QStringLiteral("missing title/start_iso");
    // The duration may be left out and then means an hour. It is passed on unbounded, since
    // createEvent clamps it.
    const qint64 duration = ToolInput::integer(input, "duration_minutes").value_or(60);
    co_return co_await createEvent(*title, *startIso, duration, ToolInput::string(input, "location"),
                                   ToolInput::string(input, "notes"), std::move(context));
}

QCoro::Task<QString> CalendarBridge::addReminder(json input, ToolContext context)
{
    // Trimmed first, so a title of nothing but spaces counts as missing, and the trimmed text is
    // both asked about and saved.
    const QString title = ToolInput::string(input, "title").value_or(QString()).trimmed();
    if (title.isEmpty())
        co_return QStringLiteral("missing 'title'");
    const std::optional<QString> dueIso = ToolInput::string(input, "due_iso");
    const std::optional<QString> listName = ToolInput::string(input, "list_name");
    std::optional<QDateTime> due;
    QString dueNote;
    if (dueIso) {
        // A due_iso that cannot be read does not stop the reminder: it is asked about and saved
        // without a due date. Zone::Required means that a time without an offset, such as
        // 2026-05-12T19:00:00, is not taken as local here.
        due = IsoDateTime::parse(*dueIso, IsoDateTime::Zone::Required, IsoDateTime::Fraction::Rejected);
        // Said out loud, or the model would tell the user a time was set.
        if (!due)
            dueNote = QStringLiteral(" (due date not set: couldn't read due_iso '") + *dueIso + QStringLiteral("')");
    }

    for (const auto &[name, value] : {std::pair{QStringLiteral("a title"), std::optional<QString>(title)},
                                      std::pair{QStringLiteral("a list name"), listName}}) {
        if (value && !QuestionText::fitsWhole(*value))
            co_return QStringLiteral("refused: %1 of more than %2 characters cannot be shown to the user whole; shorten it")
                .arg(name)
                .arg(QuestionText::wholeLimit);
    }
    QString action = QStringLiteral("Add the reminder \"") + QuestionText::whole(title) + QLatin1Char('"');
    if (due)
        action += QStringLiteral(" due ") + QLocale::system().toString(due->toLocalTime(), QStringLiteral("dddd d MMMM yyyy, HH:mm"));
    // Without a list name the question speaks of the default list, and the absent name goes to the
    // store as it is.
    action += listName ? QStringLiteral(" to the list \"") + QuestionText::whole(*listName) + QLatin1Char('"')
                       : QStringLiteral(" to your default task list");
    switch (co_await ToolConfirmation::ask(std::move(context), action)) {
    case ToolConfirmation::Answer::Unreachable:
        co_return QStringLiteral("refused: a reminder needs the user's yes and this task cannot ask; tell the user what to add instead");
    case ToolConfirmation::Answer::Declined:
        co_return QStringLiteral("not added: the user did not allow it");
    case ToolConfirmation::Answer::Allowed:
        break;
    }
    // Built outside the co_await: a temporary made inside it is destroyed twice by this compiler.
    EventStore::NewReminder reminder{title, due, listName};
    try {
        co_await m_store.saveReminder(std::move(reminder));
    } catch (const EventStore::Error &error) {
        co_return QStringLiteral("reminder not added: ") + error.description();
    }
    // dueNote is empty unless a due_iso was given and could not be read, so the ordinary answer
    // ends after the title.
    co_return QStringLiteral("added reminder '") + title + QLatin1Char('\'') + dueNote;
}
