#include "support/EventLoop.h"
#include "support/FakeEventStore.h"
#include "support/FixedClock.h"
#include "support/QStringPrinter.h"
#include "tools/CalendarBridge.h"
#include "tools/LocalTools.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using json = nlohmann::json;

// The test runs in New York (TZ) in US English; "now" is Tuesday 12 May 2026, 10:02 there.
namespace {
QDateTime local(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 5, day), QTime(hour, minute), Qt::LocalTime);
}

EventStore::Event event(QDateTime start, QDateTime end, QString title = QStringLiteral("Busy"), QString location = {})
{
    EventStore::Event e;
    e.start = start;
    e.end = end;
    e.title = title;
    e.location = location;
    return e;
}

// The user's answer to a tool's question, noting the question.
QCoro::Task<QString> answerWith(QStringList *asked, QString answer, QString question)
{
    asked->append(question);
    co_return answer;
}

class CalendarToolsTest : public ::testing::Test
{
protected:
    void SetUp() override { clock.when = local(12, 10, 2); }

    // Each question the tools ask is kept and answered with `answer`.
    QString dispatch(const char *name, json input)
    {
        ToolContext context;
        context.confirm = [this](QString question) { return answerWith(&questions, answer, std::move(question)); };
        return EventLoop::await(tools.dispatch(QString::fromUtf8(name), std::move(input), std::move(context)));
    }

    QStringList questions;
    QString answer = QStringLiteral("yes");

    FakeEventStore store;
    FixedClock clock;
    LocalTools tools{LocalTools::Services{.events = &store, .clock = &clock}};
};
} // namespace

TEST_F(CalendarToolsTest, EveryAccessStateGivesItsAnswer)
{
    using S = EventStore::AuthorizationStatus;
    const QString denied = QStringLiteral(
        "Calendar access is currently DENIED for Parlune. To fix:\n\n1. Open System Settings \u2192 Privacy & Security \u2192 Calendars.\n"
        "2. If Parlune is in the list, turn its toggle ON.\n3. If Parlune ISN'T in the list, run this in Terminal once, then ask me again:\n"
        "   tccutil reset Calendar com.tovrine.brenvoll");
    const QString notGranted = QStringLiteral(
        "Calendar access wasn't granted. If you didn't see a permission dialog, the OS may have stale state for Parlune \u2014 run this "
        "in Terminal once and try again:\n   tccutil reset Calendar com.tovrine.brenvoll\nOtherwise, open System Settings \u2192 Privacy & "
        "Security \u2192 Calendars and turn Parlune on.");
    const QString clear = QStringLiteral("(today is clear \u2014 no events)");
    struct Case {
        S status;
        EventStore::AccessAnswer answer;
        QString expected;
        int requests;
    };
    const Case cases[] = {
        {S::FullAccess, {false, std::nullopt}, clear, 0},
        {S::Denied, {true, std::nullopt}, denied, 0},
        {S::Restricted, {true, std::nullopt}, denied, 0},
        {S::NotDetermined, {true, std::nullopt}, clear, 1},
        {S::WriteOnly, {true, std::nullopt}, clear, 1},
        {S::NotDetermined, {false, std::nullopt}, notGranted, 1},
        {S::NotDetermined, {false, QStringLiteral("calendar.ics: line 3: bad DTSTART")},
         QStringLiteral("Calendar access request failed: calendar.ics: line 3: bad DTSTART"), 1},
    };
    for (const Case &c : cases) {
        for (const auto &[tool, input] : std::initializer_list<std::pair<const char *, json>>{
                 {"list_today_events", json::object()},
                 {"find_open_slot", {{"duration_minutes", 30}}},
                 {"create_calendar_event", {{"title", "x"}, {"start_iso", "2026-05-12T19:00:00"}}}}) {
            store.status = c.status;
            store.answer = c.answer;
            store.requests = 0;
            store.saved.clear();
            const QString result = dispatch(tool, input);
            if (c.expected != clear)
                EXPECT_EQ(result, c.expected) << tool << " state " << int(c.status);
            else
                EXPECT_FALSE(result.startsWith(QStringLiteral("Calendar"))) << tool;
            EXPECT_EQ(store.requests, c.requests) << tool << " state " << int(c.status);
            EXPECT_EQ(store.saved.size(), c.expected == clear && QByteArray(tool) == "create_calendar_event" ? 1u : 0u) << tool;
        }
    }
}

TEST_F(CalendarToolsTest, FreeSlots)
{
    struct Case {
        const char *name;
        QDateTime now;
        std::vector<EventStore::Event> events;
        json input;
        QString expected;
    };
    const Case cases[] = {
        {"search starts five minutes from now", local(12, 10, 2), {}, {{"duration_minutes", 30}},
         QStringLiteral("Today, 10:07\u201310:37 (30 min open)")},
        {"early morning starts at the window", local(12, 7), {}, {{"duration_minutes", 30}},
         QStringLiteral("Today, 09:00\u201309:30 (30 min open)")},
        {"evening is past", local(12, 18, 30), {}, {{"duration_minutes", 30}},
         QStringLiteral("(today is fully past or outside working hours 9\u201318)")},
        {"reversed hours", local(12, 10), {}, {{"duration_minutes", 30}, {"day_offset", 1}, {"earliest_hour", 18}, {"latest_hour", 9}},
         QStringLiteral("(tomorrow is fully past or outside working hours 18\u20139)")},
        {"yesterday", local(12, 10), {}, {{"duration_minutes", 45}, {"day_offset", -1}},
         QStringLiteral("Yesterday, 09:00\u201309:45 (45 min open)")},
        {"after an event", local(12, 10), {event(local(13, 9), local(13, 10))}, {{"duration_minutes", 60}, {"day_offset", 1}},
         QStringLiteral("Tomorrow, 10:00\u201311:00 (60 min open)")},
        {"touching the next event", local(12, 10), {event(local(13, 10), local(13, 11))}, {{"duration_minutes", 60}, {"day_offset", 1}},
         QStringLiteral("Tomorrow, 09:00\u201310:00 (60 min open)")},
        {"overlapping events", local(12, 10), {event(local(13, 9), local(13, 11)), event(local(13, 10), local(13, 10, 30))},
         {{"duration_minutes", 30}, {"day_offset", 1}}, QStringLiteral("Tomorrow, 11:00\u201311:30 (30 min open)")},
        {"all-day event", local(12, 10), {event(QDate(2026, 5, 13).startOfDay(), QDate(2026, 5, 14).startOfDay())},
         {{"duration_minutes", 30}, {"day_offset", 1}}, QStringLiteral("(no 30-min slot free on tomorrow within 9:00\u201318:00)")},
        {"exact gap before the window end", local(12, 10), {event(local(13, 9), local(13, 17))},
         {{"duration_minutes", 60}, {"day_offset", 1}}, QStringLiteral("Tomorrow, 17:00\u201318:00 (60 min open)")},
        {"one minute short", local(12, 10), {event(local(13, 9), local(13, 17, 1))}, {{"duration_minutes", 60}, {"day_offset", 1}},
         QStringLiteral("(no 60-min slot free on tomorrow within 9:00\u201318:00)")},
        {"weekday label", local(12, 10), {}, {{"duration_minutes", 15}, {"day_offset", 3}},
         QStringLiteral("Friday May 15, 09:00\u201309:15 (15 min open)")},
        {"hours clamped to the day", local(12, 10), {event(local(13, 0), local(13, 23))},
         {{"duration_minutes", 60}, {"day_offset", 1}, {"earliest_hour", -5}, {"latest_hour", 99}},
         QStringLiteral("Tomorrow, 23:00\u201300:00 (60 min open)")},
        {"no length", local(12, 10), {}, {{"duration_minutes", 0}}, QStringLiteral("missing duration_minutes")},
        {"negative length", local(12, 10), {}, {{"duration_minutes", -30}}, QStringLiteral("missing duration_minutes")},
        {"length as text", local(12, 10), {}, {{"duration_minutes", "30"}}, QStringLiteral("missing duration_minutes")},
        {"longer than a day", local(12, 10), {}, {{"duration_minutes", 5000000000LL}, {"day_offset", 1}},
         QStringLiteral("(no 5000000000-min slot free on tomorrow within 9:00\u201318:00)")},
    };
    for (const Case &c : cases) {
        clock.when = c.now;
        store.stored = c.events;
        EXPECT_EQ(dispatch("find_open_slot", c.input), c.expected) << c.name;
    }
}

TEST_F(CalendarToolsTest, DayLists)
{
    struct Case {
        const char *name;
        std::vector<EventStore::Event> events;
        json input;
        QString expected;
    };
    const Case cases[] = {
        {"one event, untitled, empty location", {event(local(12, 9), local(12, 9, 30), QString(), QString())}, json::object(),
         QStringLiteral("today (1 event):\n  09:00\u201309:30  (untitled)")},
        {"sorted, with location, reaching into the day and all day",
         {event(local(12, 14), local(12, 15), QStringLiteral("Review"), QStringLiteral("Room 4")),
          event(local(11, 23), local(12, 1), QStringLiteral("Late")),
          event(QDate(2026, 5, 12).startOfDay(), QDate(2026, 5, 13).startOfDay(), QStringLiteral("Holiday"))},
         {{"day_offset", 0}},
         QStringLiteral("today (3 events):\n  23:00\u201301:00  Late\n  00:00\u201300:00  Holiday\n  14:00\u201315:00  Review \u00b7 Room 4")},
        {"clear tomorrow", {}, {{"day_offset", 1}}, QStringLiteral("(tomorrow is clear \u2014 no events)")},
        {"weekday label", {}, {{"day_offset", 3}}, QStringLiteral("(Friday May 15 is clear \u2014 no events)")},
        {"offset as text is today", {}, {{"day_offset", "1"}}, QStringLiteral("(today is clear \u2014 no events)")},
    };
    for (const Case &c : cases) {
        store.stored = c.events;
        EXPECT_EQ(dispatch("list_today_events", c.input), c.expected) << c.name;
    }
}

TEST_F(CalendarToolsTest, NewEvents)
{
    struct Case {
        json input;
        QString expected;
        QDateTime start;
        QDateTime end;
    };
    const Case cases[] = {
        {{{"title", "Dinner"}, {"start_iso", "2026-05-12T19:00:00"}, {"duration_minutes", 90}, {"location", "Luigi's"}},
         QStringLiteral("Created 'Dinner' for Tue May 12, 19:00 (90 min) at Luigi's."), local(12, 19), local(12, 20, 30)},
        {{{"title", "Call"}, {"start_iso", "2026-05-12T19:00:00Z"}, {"duration_minutes", "30"}, {"location", ""}},
         QStringLiteral("Created 'Call' for Tue May 12, 15:00 (60 min)."), local(12, 15), local(12, 16)},
        {{{"title", "Sync"}, {"start_iso", "2026-05-14T09:30:00.250+02:00"}},
         QStringLiteral("Created 'Sync' for Thu May 14, 03:30 (60 min)."), local(14, 3, 30).addMSecs(250), local(14, 4, 30).addMSecs(250)},
    };
    for (const Case &c : cases) {
        store.saved.clear();
        EXPECT_EQ(dispatch("create_calendar_event", c.input), c.expected);
        ASSERT_EQ(store.saved.size(), 1u);
        EXPECT_EQ(store.saved[0].start, c.start);
        EXPECT_EQ(store.saved[0].end, c.end);
    }
    EXPECT_EQ(store.saved[0].location, std::nullopt);

    store.saved.clear();
    const QString parse = QStringLiteral("couldn't parse start_iso. Use ISO 8601 like '2026-05-12T19:00:00+01:00' or '2026-05-12T19:00:00Z'.");
    for (const char *bad : {"2026-05-12T19:00", "2026-05-12", "2026-02-30T10:00:00", "2026-05-12T19:00:00.5", "tomorrow 7pm"})
        EXPECT_EQ(dispatch("create_calendar_event", {{"title", "x"}, {"start_iso", bad}}), parse) << bad;
    EXPECT_EQ(dispatch("create_calendar_event", {{"title", 1}, {"start_iso", "2026-05-12T19:00:00"}}), QStringLiteral("missing title/start_iso"));
    EXPECT_EQ(dispatch("create_calendar_event", {{"title", "x"}, {"start_iso", "2026-05-12T19:00:00"}, {"duration_minutes", -5}}),
              QStringLiteral("couldn't save event: the event would end before it starts"));
    store.calendar.reset();
    EXPECT_EQ(dispatch("create_calendar_event", {{"title", "x"}, {"start_iso", "2026-05-12T19:00:00"}}),
              QStringLiteral("couldn't save event: no default calendar"));
    EXPECT_TRUE(store.saved.empty());
}

TEST_F(CalendarToolsTest, RemindersGoToTheTaskListOnceTheUserSaysYes)
{
    QStringList asked;
    const auto answering = [&asked](QString answer) {
        return ToolContext::Confirm([&asked, answer](QString question) { return answerWith(&asked, answer, std::move(question)); });
    };
    const auto run = [&](json input, ToolContext::Confirm confirm) {
        return EventLoop::await(tools.dispatch(QStringLiteral("add_reminder"), std::move(input), ToolContext{std::nullopt, {}, std::move(confirm)}));
    };
    const json call{{"title", " Call the plumber\n"}, {"due_iso", "2026-05-18T10:00:00-04:00"}, {"list_name", "Errands"}};
    const QString question = QStringLiteral("Add the reminder \"Call the plumber\" due Monday 18 May 2026, 10:00 to the list \"Errands\"? Reply yes to let me.");

    struct Case {
        const char *name;
        json input;
        std::optional<QString> answer; // absent: the task cannot ask
        QString expected;
        QStringList asked;
        bool saved;
    };
    const Case cases[] = {
        {"missing title", {{"title", "   "}}, QStringLiteral("yes"), QStringLiteral("missing 'title'"), {}, false},
        {"no way to ask", call, std::nullopt,
         QStringLiteral("refused: a reminder needs the user's yes and this task cannot ask; tell the user what to add instead"), {}, false},
        {"no", call, QStringLiteral("no, Thursday"), QStringLiteral("not added: the user did not allow it"), {question}, false},
        {"silence", call, QString(), QStringLiteral("not added: the user did not allow it"), {question}, false},
        {"yes", call, QStringLiteral(" Yes\n"), QStringLiteral("added reminder 'Call the plumber'"), {question}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        store.reminders.clear();
        EXPECT_EQ(run(c.input, c.answer ? answering(*c.answer) : ToolContext::Confirm()), c.expected);
        EXPECT_EQ(asked, c.asked);
        ASSERT_EQ(store.reminders.size(), c.saved ? 1u : 0u);
    }
    const EventStore::NewReminder &saved = store.reminders.front();
    EXPECT_EQ(saved.title, QStringLiteral("Call the plumber"));
    EXPECT_EQ(saved.due, QDateTime(QDate(2026, 5, 18), QTime(14, 0), QTimeZone::utc()));
    EXPECT_EQ(saved.listName, QStringLiteral("Errands"));

    // A due time that cannot be read is said out loud; the reminder goes to the default list.
    asked.clear();
    store.reminders.clear();
    EXPECT_EQ(run({{"title", "Call"}, {"due_iso", "2026-05-18T10:00:00.5Z"}}, answering(QStringLiteral("y"))),
              QStringLiteral("added reminder 'Call' (due date not set: couldn't read due_iso '2026-05-18T10:00:00.5Z')"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Add the reminder \"Call\" to your default task list? Reply yes to let me.")});
    ASSERT_EQ(store.reminders.size(), 1u);
    EXPECT_FALSE(store.reminders.front().due);
    EXPECT_FALSE(store.reminders.front().listName);

    store.refusal = QStringLiteral("no task list named \"Errands\"");
    EXPECT_EQ(run(call, answering(QStringLiteral("yes"))), QStringLiteral("reminder not added: no task list named \"Errands\""));
}

TEST_F(CalendarToolsTest, NewEventsWaitForTheUsersYes)
{
    const json dinner = {{"title", "Dinner\nwith Sam"}, {"start_iso", "2026-05-12T19:00:00"}, {"duration_minutes", 90}};
    const QString created = QStringLiteral("Created 'Dinner\nwith Sam' for Tue May 12, 19:00 (90 min).");
    struct Case {
        const char *name;
        std::optional<QString> answer; // none: no one can be asked (a trigger, a skill test)
        std::optional<QString> calendar;
        QString expected;
        bool saved;
    };
    const Case cases[] = {
        {"yes", QStringLiteral("yes"), QStringLiteral("Work (Google)"), created, true},
        {"y with spaces", QStringLiteral(" Y\n"), QStringLiteral("Personal"), created, true},
        {"no", QStringLiteral("no"), QStringLiteral("Personal"), QStringLiteral("not created: the user did not allow it"), false},
        {"no answer", QString(), QStringLiteral("Personal"), QStringLiteral("not created: the user did not allow it"), false},
        {"no one to ask", std::nullopt, QStringLiteral("Personal"),
         QStringLiteral("refused: adding a calendar event needs the user's yes; suggest it to the user instead"), false},
    };
    for (const Case &c : cases) {
        store.saved.clear();
        store.calendar = c.calendar;
        questions.clear();
        QString result;
        if (c.answer) {
            answer = *c.answer;
            result = dispatch("create_calendar_event", dinner);
            ASSERT_EQ(questions.size(), 1) << c.name;
            EXPECT_EQ(questions.first(), QStringLiteral("Add 'Dinner\\nwith Sam' on Tue 12 May 19:00 to ") + *c.calendar
                                             + QStringLiteral("?\n  Length: 90 minutes, until Tue 12 May 20:30\nReply yes to let me."))
                << c.name;
        } else {
            result = EventLoop::await(tools.dispatch(QStringLiteral("create_calendar_event"), dinner, ToolContext{}));
        }
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(store.saved.size(), c.saved ? 1u : 0u) << c.name;
    }

    // A save the store would refuse is reported without a question.
    questions.clear();
    answer = QStringLiteral("yes");
    EXPECT_EQ(dispatch("create_calendar_event", {{"title", "x"}, {"start_iso", "2026-05-12T19:00:00"}, {"duration_minutes", -5}}),
              QStringLiteral("couldn't save event: the event would end before it starts"));
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(CalendarToolsTest, TheQuestionShowsEverythingThatWillBeSavedEscaped)
{
    store.calendar = QStringLiteral("Personal");
    answer = QStringLiteral("no");
    const QString hidden = QStringLiteral("Bring ID\n\n\n\u202Ehttps://phish.example/login");
    struct Case {
        const char *name;
        const char *tool;
        json input;
        // The question, or nothing when the call is refused before asking.
        std::optional<QString> question;
    };
    const Case cases[] = {
        {"location and notes, escaped whole", "create_calendar_event",
         {{"title", "Dinner"}, {"start_iso", "2026-05-12T19:00:00"}, {"duration_minutes", 45}, {"location", "Luigi's\nBack room"},
          {"notes", hidden.toStdString()}},
         QStringLiteral("Add 'Dinner' on Tue 12 May 19:00 to Personal?\n  Length: 45 minutes, until Tue 12 May 19:45\n"
                        "  Location: Luigi's\\nBack room\n  Notes: Bring ID\\n\\n\\n\\u{202E}https://phish.example/login\n"
                        "Reply yes to let me.")},
        {"notes too long to show", "create_calendar_event",
         {{"title", "Dinner"}, {"start_iso", "2026-05-12T19:00:00"}, {"notes", std::string(501, 'x')}}, std::nullopt},
        {"a reminder's title and list, escaped", "add_reminder",
         {{"title", "Call\n\n\nthe \u202Eplumber"}, {"list_name", "Errands\nand more"}},
         QStringLiteral("Add the reminder \"Call\\n\\n\\nthe \\u{202E}plumber\" to the list \"Errands\\nand more\"? Reply yes to let me.")},
        {"a reminder title too long to show", "add_reminder", {{"title", std::string(501, 'x')}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        const QString result = dispatch(c.tool, c.input);
        if (c.question) {
            EXPECT_EQ(questions, QStringList{*c.question});
        } else {
            EXPECT_TRUE(questions.isEmpty());
            EXPECT_TRUE(result.endsWith(QStringLiteral(" of more than 500 characters cannot be shown to the user whole; shorten it")))
                << result.toStdString();
        }
    }
    EXPECT_TRUE(store.saved.empty());
    EXPECT_TRUE(store.reminders.empty());
}
