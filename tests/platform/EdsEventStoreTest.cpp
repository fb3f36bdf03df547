/*
 * Exercises the calendar store, through the tools that use it, against a real Evolution Data
 * Server. SetUp seeds a calendar of the test's own with two events and opens a second client on
 * the default calendar, where the tools save. The tests call tools by name, compare the sentences
 * they return, and read the saved objects back through libecal, so that the store is not its own
 * witness. TearDown empties the default calendar and removes the test's source. The expected times
 * hold only with the fixed clock and the New York time zone.
 */
#include "platform/linux/EdsEventStore.h"
#include "support/EventLoop.h"
#include "support/FixedClock.h"
#include "support/QStringPrinter.h"
#include "tools/LocalTools.h"

#include <QUuid>

#include <gtest/gtest.h>

#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#pragma pop_macro("signals")

using json = nlohmann::json;

// Against the Evolution Data Server that the test desktop runs on its private bus, in New York
// (TZ); "now" is Tuesday 12 May 2026, 10:02 there.
namespace {
// Local calendars never report themselves "connected" on some desktops; there is nothing to wait for.
constexpr guint32 noWait = guint32(-1);

// Connects to `source` once the calendar service knows it: the service hears of a source just
// committed to the registry a moment later, and until then answers that there is no such source.
EClient *connectWhenKnown(ESource *source, ECalClientSourceType type, GError **error)
{
    EClient *connected = nullptr;
    EventLoop::runUntil(
        [&] {
            // GLib wants an empty error before each call, so the one from the previous attempt is
            // freed first. After the last attempt its error stays set, which gives the caller a
            // message to print.
            g_clear_error(error);
            connected = e_cal_client_connect_sync(source, type, noWait, nullptr, error);
            return connected != nullptr;
        },
        30000);
    // Null if the service did not learn of the source in time; otherwise the caller owns the
    // reference.
    return connected;
}
// Four Tuesdays from 5 May give 5, 12, 19 and 26 May at 09:00, and the EXDATE takes out the 12th.
// So the fixed "today" has no standup, while the day seven days on has one.
const char *weekly = "BEGIN:VEVENT\r\nUID:weekly-eds@test\r\nDTSTAMP:20260101T000000Z\r\n"
                     "DTSTART;TZID=America/New_York:20260505T090000\r\nDTEND;TZID=America/New_York:20260505T093000\r\n"
                     "RRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE;TZID=America/New_York:20260512T090000\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n";
// 18:00 in Berlin is 16:00 UTC in May, which is 12:00 in New York. The event has to be listed as
// 12:00 to 13:00.
const char *berlin = "BEGIN:VEVENT\r\nUID:berlin-eds@test\r\nDTSTAMP:20260101T000000Z\r\n"
                     "DTSTART;TZID=Europe/Berlin:20260512T180000\r\nDTEND;TZID=Europe/Berlin:20260512T190000\r\n"
                     "SUMMARY:Berlin call\r\nEND:VEVENT\r\n";

class EdsEventStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GError *error = nullptr;
        registry = e_source_registry_new_sync(nullptr, &error);
        if (!registry) {
            const QString why = QString::fromUtf8(error->message);
            g_clear_error(&error);
            // A missing server is a reason to skip on an ordinary machine, but a failure where
            // PARLUNE_TEST_DESKTOP promises one.
            if (qEnvironmentVariableIsEmpty("PARLUNE_TEST_DESKTOP"))
                GTEST_SKIP() << "no Evolution Data Server: " << why.toStdString();
            FAIL() << why.toStdString();
        }
        // A local calendar of this test, made the default for new events.
        const QByteArray uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
        source = e_source_new_with_uid(uid.constData(), nullptr, &error);
        ASSERT_TRUE(source);
        e_source_set_display_name(source, "Parlune test calendar");
        e_source_set_parent(source, "local-stub");
        // Asking for the calendar extension is what makes the source a calendar; the backend name
        // "local" keeps its data with the server, with no account needed.
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR)), "local");
        ASSERT_TRUE(e_source_registry_commit_source_sync(registry, source, nullptr, &error)) << error->message;

        EClient *connected = connectWhenKnown(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, &error);
        ASSERT_TRUE(connected) << error->message;
        client = E_CAL_CLIENT(connected);
        for (const char *text : {weekly, berlin}) {
            ICalComponent *component = i_cal_component_new_from_string(text);
            ASSERT_TRUE(e_cal_client_create_object_sync(client, component, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, &error))
                << error->message;
            g_object_unref(component);
        }
        // The store connects after the calendar is committed and filled, so the tests do not
        // depend on it noticing later changes.
        store = EdsEventStore::connect();
        ASSERT_TRUE(store);
        // New events go to the fresh home's own local calendar.
        ESource *chosen = e_source_registry_ref_default_calendar(registry);
        // The registry is asked which calendar is the default. Its display name is kept because
        // the question put to the user must contain it.
        ASSERT_TRUE(chosen);
        defaultName = QString::fromUtf8(e_source_get_display_name(chosen));
        EClient *connectedDefault = e_cal_client_connect_sync(chosen, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, noWait, nullptr, &error);
        g_object_unref(chosen);
        ASSERT_TRUE(connectedDefault) << error->message;
        defaultClient = E_CAL_CLIENT(connectedDefault);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp skipped or failed halfway, so each handle is
        // checked before it is released.
        if (client)
            g_object_unref(client);
        if (defaultClient) {
            // What the test saved there goes again.
            GSList *uids = nullptr;
            // The query #t matches every object, so this empties the default calendar. The count
            // of one Dinner in the test relies on starting without any.
            if (e_cal_client_get_object_list_sync(defaultClient, "#t", &uids, nullptr, nullptr)) {
                for (GSList *item = uids; item; item = item->next)
                    e_cal_client_remove_object_sync(defaultClient, i_cal_component_get_uid(I_CAL_COMPONENT(item->data)), nullptr,
                                                    E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr);
                // The list owns a reference to each component, so freeing it has to drop those as
                // well as the links.
                g_slist_free_full(uids, g_object_unref);
            }
            g_object_unref(defaultClient);
        }
        if (source) {
            // Removes the calendar from the server itself; dropping the reference alone would
            // leave its events to be listed by later tests.
            e_source_remove_sync(source, nullptr, nullptr);
            g_object_unref(source);
        }
        if (registry)
            g_object_unref(registry);
    }

    QString dispatch(const char *name, json input)
    {
        // The context passed below has no way to ask the user, so a tool that needs a yes must
        // refuse. The tools are built anew for each call; the store and the clock are what calls
        // share.
        LocalTools tools{LocalTools::Services{.events = store.get(), .clock = &clock}};
        return EventLoop::await(tools.dispatch(QString::fromUtf8(name), std::move(input), ToolContext{}), 60000);
    }

    // Tools that change the user's data ask first; this user says yes, and the questions are kept.
    QString dispatchAllowed(const char *name, json input)
    {
        LocalTools tools{LocalTools::Services{.events = store.get(), .clock = &clock}};
        // The third member answers the tool's questions. Awaiting the result before returning
        // keeps the tools and this fixture alive while the task runs.
        ToolContext context{std::nullopt, {}, [this](QString question) { return yes(&questions, std::move(question)); }};
        return EventLoop::await(tools.dispatch(QString::fromUtf8(name), std::move(input), std::move(context)), 60000);
    }
    // A static coroutine that takes all it needs as parameters: these are copied into its frame,
    // so it does not depend on the lambda that started it.
    static QCoro::Task<QString> yes(QStringList *asked, QString question)
    {
        asked->append(question);
        co_return QStringLiteral("yes");
    }

    QStringList questions;
    QString defaultName; // the calendar new events go to, as the user knows it

    ESourceRegistry *registry = nullptr;
    ESource *source = nullptr;
    ECalClient *client = nullptr;        // the test's own calendar
    ECalClient *defaultClient = nullptr; // the calendar new events go to
    std::unique_ptr<EdsEventStore> store;
    // Local time, so 10:02 means New York only while TZ says so. Day offsets and the word "today"
    // are counted from here.
    FixedClock clock{QDateTime(QDate(2026, 5, 12), QTime(10, 2), Qt::LocalTime)};
};
} // namespace

TEST_F(EdsEventStoreTest, ToolsSaveIntoTheDefaultCalendarAndReadEveryOccurrence)
{
    // The start has no offset and is read as local time.
    const json dinnerCall{{"title", "Dinner"}, {"start_iso", "2026-05-12T19:00:00"}, {"duration_minutes", 90},
                          {"location", "Luigi's"}, {"notes", "table for two"}};
    // With no one to ask, nothing reaches the calendar.
    EXPECT_EQ(dispatch("create_calendar_event", dinnerCall),
              QStringLiteral("refused: adding a calendar event needs the user's yes; suggest it to the user instead"));
    GSList *objects = nullptr;
    GError *error = nullptr;
    ASSERT_TRUE(e_cal_client_get_object_list_sync(defaultClient, "(contains? \"summary\" \"Dinner\")", &objects, nullptr, &error))
        << error->message;
    // The refusal text alone would not prove that nothing was written, so the calendar itself is
    // searched.
    EXPECT_EQ(g_slist_length(objects), 0u);
    g_slist_free_full(objects, g_object_unref);
    objects = nullptr;

    EXPECT_EQ(dispatchAllowed("create_calendar_event", dinnerCall),
              QStringLiteral("Created 'Dinner' for Tue May 12, 19:00 (90 min) at Luigi's."));
    ASSERT_FALSE(defaultName.isEmpty());
    // Comparing the whole list also shows that the user was asked exactly once and that the
    // refused call left no question. The end is worked out from the length: 19:00 plus 90 minutes
    // is 20:30.
    EXPECT_EQ(questions, QStringList{QStringLiteral("Add 'Dinner' on Tue 12 May 19:00 to ") + defaultName
                                     + QStringLiteral("?\n  Length: 90 minutes, until Tue 12 May 20:30\n  Location: Luigi's\n"
                                                      "  Notes: table for two\nReply yes to let me.")});

    // What was saved, read back through the library.
    ASSERT_TRUE(e_cal_client_get_object_list_sync(defaultClient, "(contains? \"summary\" \"Dinner\")", &objects, nullptr, &error))
        << error->message;
    ASSERT_EQ(g_slist_length(objects), 1u);
    ICalComponent *dinner = I_CAL_COMPONENT(objects->data);
    EXPECT_STREQ(i_cal_component_get_location(dinner), "Luigi's");
    EXPECT_STREQ(i_cal_component_get_description(dinner), "table for two");
    ICalTime *start = i_cal_component_get_dtstart(dinner);
    // The zone is taken from the saved value itself. 19:00 in New York is four hours behind UTC in
    // May, hence 23:00 UTC.
    EXPECT_EQ(qint64(i_cal_time_as_timet_with_zone(start, i_cal_time_get_timezone(start))),
              QDateTime(QDate(2026, 5, 12), QTime(23, 0), Qt::UTC).toSecsSinceEpoch());
    // The time is a new object that belongs to the caller, while the component belongs to the list
    // freed next.
    g_object_unref(start);
    g_slist_free_full(objects, g_object_unref);

    // The excluded standup is gone, the Berlin call is at its New York time.
    EXPECT_EQ(dispatch("list_today_events", json::object()),
              QStringLiteral("today (2 events):\n  12:00\u201313:00  Berlin call\n  19:00\u201320:30  Dinner \u00b7 Luigi's"));
    // Seven days on is 19 May, the third standup of the series, which shows that recurrences are
    // expanded and not just the first date read.
    EXPECT_EQ(dispatch("list_today_events", {{"day_offset", 7}}),
              QStringLiteral("Tuesday May 19 (1 event):\n  09:00\u201309:30  Standup"));
    // The standup fills 09:00 to 09:30, so the first free hour offered starts right at its end.
    EXPECT_EQ(dispatch("find_open_slot", {{"duration_minutes", 60}, {"day_offset", 7}}),
              QStringLiteral("Tuesday May 19, 09:30\u201310:30 (60 min open)"));
    // From 12:00 on, the Berlin call takes the first hour, so the slot is 13:00 to 14:00, well
    // before Dinner at 19:00.
    EXPECT_EQ(dispatch("find_open_slot", {{"duration_minutes", 60}, {"day_offset", 0}, {"earliest_hour", 12}}),
              QStringLiteral("Today, 13:00\u201314:00 (60 min open)"));
}

TEST_F(EdsEventStoreTest, RemindersAreToDosInTheNamedTaskList)
{
    // A task list of this test, as GNOME To Do or Evolution would show it.
    GError *error = nullptr;
    const QByteArray uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
    ESource *list = e_source_new_with_uid(uid.constData(), nullptr, &error);
    ASSERT_TRUE(list);
    // Named apart from the lists of earlier runs on the same server.
    const QByteArray name = "Parlune test errands " + uid.left(8);
    e_source_set_display_name(list, name.constData());
    e_source_set_parent(list, "local-stub");
    // The task list extension, in place of the calendar one used in SetUp, makes this a source of
    // to-dos.
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(e_source_get_extension(list, E_SOURCE_EXTENSION_TASK_LIST)), "local");
    ASSERT_TRUE(e_source_registry_commit_source_sync(registry, list, nullptr, &error)) << error->message;
    EClient *connected = connectWhenKnown(list, E_CAL_CLIENT_SOURCE_TYPE_TASKS, &error);
    ASSERT_TRUE(connected) << error->message;
    // Replaces the store from SetUp with one that connects when the new list already exists.
    store = EdsEventStore::connect();
    ASSERT_TRUE(store);

    // The list is asked for in capitals although its name is in mixed case, so the lookup has to
    // ignore case. The due time carries its own offset: 10:00 at -04:00 is 14:00 UTC.
    EXPECT_EQ(dispatchAllowed("add_reminder", {{"title", "Call the plumber"}, {"due_iso", "2026-05-18T10:00:00-04:00"},
                                               {"list_name", name.toUpper().toStdString()}}),
              QStringLiteral("added reminder 'Call the plumber'"));
    // An unknown name is reported back, not replaced by some other list.
    EXPECT_EQ(dispatchAllowed("add_reminder", {{"title", "x"}, {"list_name", "No such list"}}),
              QStringLiteral("reminder not added: no task list named \"No such list\""));

    GSList *objects = nullptr;
    ASSERT_TRUE(e_cal_client_get_object_list_sync(E_CAL_CLIENT(connected), "#t", &objects, nullptr, &error)) << error->message;
    ASSERT_EQ(g_slist_length(objects), 1u);
    ICalComponent *todo = I_CAL_COMPONENT(objects->data);
    // The reminder has to be saved as a to-do, not as an event that happens to sit in a task list.
    EXPECT_EQ(i_cal_component_isa(todo), I_CAL_VTODO_COMPONENT);
    EXPECT_STREQ(i_cal_component_get_summary(todo), "Call the plumber");
    ICalTime *due = i_cal_component_get_due(todo);
    EXPECT_EQ(qint64(i_cal_time_as_timet_with_zone(due, i_cal_time_get_timezone(due))),
              QDateTime(QDate(2026, 5, 18), QTime(14, 0), Qt::UTC).toSecsSinceEpoch());
    g_object_unref(due);
    g_slist_free_full(objects, g_object_unref);
    // connectWhenKnown() handed this reference to the test, and TearDown does not know of it or of
    // the list.
    g_object_unref(connected);
    e_source_remove_sync(list, nullptr, nullptr);
    g_object_unref(list);
}
