#include "platform/linux/EdsEventStore.h"

#include "platform/Log.h"

#include <QCoro/QCoroFuture>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <functional>

// glib's headers use a word that Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>

#include <set>
#pragma pop_macro("signals")

PARLUNE_LOGGING_CATEGORY(lcEdsEventStore, "EventStore")

namespace {
const QString registryService = QStringLiteral("org.gnome.evolution.dataserver.Sources5");

QString message(GError *error)
{
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    g_clear_error(&error);
    return text;
}

// The zone that floating and all-day times belong to.
ICalTimezone *localZone()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    ICalTimezone *zone = i_cal_timezone_get_builtin_timezone(id.constData());
    return zone ? zone : i_cal_timezone_get_utc_timezone();
}

QDateTime instant(ICalTime *time)
{
    if (i_cal_time_is_date(time))
        return QDate(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time)).startOfDay();
    ICalTimezone *zone = i_cal_time_get_timezone(time);
    if (!zone && !i_cal_time_is_utc(time)) {
        return QDateTime(QDate(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time)),
                         QTime(i_cal_time_get_hour(time), i_cal_time_get_minute(time), i_cal_time_get_second(time)),
                         Qt::LocalTime);
    }
    const time_t seconds = i_cal_time_as_timet_with_zone(time, zone ? zone : i_cal_timezone_get_utc_timezone());
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc()).toLocalTime();
}

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

struct Collected {
    std::vector<EventStore::Event> events;
    // One occurrence of one event (its UID and start) is listed once, even when two calendar
    // sources expose the same data.
    std::set<std::pair<QByteArray, qint64>> seen;
};

gboolean collect(ICalComponent *component, ICalTime *start, ICalTime *end, gpointer data, GCancellable *, GError **)
{
    EventStore::Event event;
    event.start = instant(start);
    const QByteArray uid(i_cal_component_get_uid(component));
    auto *collected = static_cast<Collected *>(data);
    if (!uid.isEmpty() && !collected->seen.emplace(uid, event.start.toSecsSinceEpoch()).second)
        return TRUE;
    event.end = instant(end);
    event.title = text(i_cal_component_get_summary(component));
    event.location = text(i_cal_component_get_location(component));
    event.notes = text(i_cal_component_get_description(component));
    event.allDay = i_cal_time_is_date(start);
    collected->events.push_back(std::move(event));
    return TRUE;
}

ECalClient *connectTo(ESource *source, GError **error, ECalClientSourceType type = E_CAL_CLIENT_SOURCE_TYPE_EVENTS)
{
    // A calendar still going online after a few seconds answers from what it has kept. A calendar
    // kept on this computer has nothing to wait for, and on some desktops it never reports itself
    // connected: waiting would cost every call the whole time-out.
    const char *extension = type == E_CAL_CLIENT_SOURCE_TYPE_TASKS ? E_SOURCE_EXTENSION_TASK_LIST : E_SOURCE_EXTENSION_CALENDAR;
    const bool local = e_source_has_extension(source, extension)
        && qstrcmp(e_source_backend_get_backend_name(E_SOURCE_BACKEND(e_source_get_extension(source, extension))), "local") == 0;
    EClient *client = e_cal_client_connect_sync(source, type, local ? guint32(-1) : 5, nullptr, error);
    // A list just made elsewhere (the user's task app) is announced to us before the calendar
    // service has heard of it: it answers "No such source" for a moment, so ask again, briefly.
    for (int attempt = 0; !client && attempt < 50 && *error && strstr((*error)->message, "No such source"); ++attempt) {
        g_clear_error(error);
        g_usleep(100 * 1000);
        client = e_cal_client_connect_sync(source, type, local ? guint32(-1) : 5, nullptr, error);
    }
    if (!client)
        return nullptr;
    e_cal_client_set_default_timezone(E_CAL_CLIENT(client), localZone());
    return E_CAL_CLIENT(client);
}

ICalTime *utcTime(const QDateTime &when)
{
    return i_cal_time_new_from_timet_with_zone(time_t(when.toSecsSinceEpoch()), 0, i_cal_timezone_get_utc_timezone());
}

// Stores the new component and lets go of it and of the client; the error, or empty.
QString created(ECalClient *client, ICalComponent *component)
{
    GError *error = nullptr;
    gchar *uid = nullptr;
    const gboolean saved = e_cal_client_create_object_sync(client, component, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error);
    g_free(uid);
    g_object_unref(component);
    g_object_unref(client);
    return saved ? QString() : message(error);
}

// Runs blocking library calls on the worker pool; the problem they report is thrown here.
// Errors come back as values: an exception thrown on the pool would arrive as another type.
QCoro::Task<void> onWorker(std::function<QString()> work)
{
    QFuture<QString> future = QtConcurrent::run(std::move(work));
    const QString problem = co_await future;
    if (!problem.isEmpty())
        throw EventStore::Error(problem);
}
} // namespace

std::unique_ptr<EdsEventStore> EdsEventStore::connect(QString *why)
{
    // Asking a bus that cannot start the registry would wait for the library's long time-out.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus) {
        if (why)
            *why = QStringLiteral("no session bus");
        return nullptr;
    }
    const bool running = bus->isServiceRegistered(registryService);
    const QStringList activatable = bus->activatableServiceNames();
    if (!running && !activatable.contains(registryService)) {
        if (why)
            *why = QStringLiteral("Evolution Data Server is not on the session bus");
        return nullptr;
    }
    GError *error = nullptr;
    ESourceRegistry *registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry) {
        if (why)
            *why = message(error);
        else
            g_clear_error(&error);
        return nullptr;
    }
    return std::unique_ptr<EdsEventStore>(new EdsEventStore(registry));
}

std::unique_ptr<EdsEventStore> EdsEventStore::over(ESourceRegistry *registry)
{
    g_object_ref(registry);
    return std::unique_ptr<EdsEventStore>(new EdsEventStore(registry));
}

EdsEventStore::EdsEventStore(ESourceRegistry *registry)
    : m_registry(registry)
{
}

EdsEventStore::~EdsEventStore()
{
    g_object_unref(m_registry);
}

EventStore::AuthorizationStatus EdsEventStore::authorizationStatus()
{
    // The user's session owns the store; there is no grant to ask for.
    return AuthorizationStatus::FullAccess;
}

QCoro::Task<EventStore::AccessAnswer> EdsEventStore::requestFullAccess()
{
    co_return AccessAnswer{true, std::nullopt};
}

QCoro::Task<std::vector<EventStore::Event>> EdsEventStore::events(QDateTime start, QDateTime end)
{
    ESourceRegistry *registry = m_registry;
    // The server leaves out an occurrence that starts exactly at the range's start: ask for a day
    // more on each side and keep what overlaps.
    const time_t from = time_t(start.addDays(-1).toSecsSinceEpoch());
    const time_t to = time_t(end.addDays(1).toSecsSinceEpoch());
    // Errors come back as values: an exception thrown on the pool would arrive as another type.
    auto work = [registry, from, to, start, end]() -> std::pair<std::vector<Event>, QString> {
        Collected collected;
        GList *sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
        int reachable = 0;
        QString lastProblem;
        for (GList *item = sources; item; item = item->next) {
            ESource *source = E_SOURCE(item->data);
            GError *error = nullptr;
            ECalClient *client = connectTo(source, &error);
            if (!client) {
                // One calendar that is offline must not hide the others.
                lastProblem = text(e_source_get_display_name(source)) + QStringLiteral(": ") + message(error);
                Log::warning(lcEdsEventStore(), QStringLiteral("Parlune EventStore: skipped calendar ") + lastProblem);
                continue;
            }
            ++reachable;
            e_cal_client_generate_instances_sync(client, from, to, nullptr, collect, &collected);
            g_object_unref(client);
        }
        const bool anySource = sources != nullptr;
        g_list_free_full(sources, g_object_unref);
        if (anySource && reachable == 0)
            return {{}, lastProblem};
        // Instances that only touch the range's edge come back too.
        std::vector<Event> events;
        for (auto &event : collected.events) {
            const bool inside = event.start == event.end ? (event.start >= start && event.start < end)
                                                         : (event.start < end && event.end > start);
            if (inside)
                events.push_back(std::move(event));
        }
        return {std::move(events), QString()};
    };
    QFuture<std::pair<std::vector<Event>, QString>> future = QtConcurrent::run(std::move(work));
    auto [events, problem] = co_await future;
    if (!problem.isEmpty())
        throw Error(problem);
    co_return std::move(events);
}

QCoro::Task<std::optional<QString>> EdsEventStore::defaultCalendar()
{
    ESource *source = e_source_registry_ref_default_calendar(m_registry);
    if (!source)
        co_return std::nullopt;
    const QString name = text(e_source_get_display_name(source));
    g_object_unref(source);
    co_return name;
}

QCoro::Task<void> EdsEventStore::save(NewEvent event)
{
    checkSavable(event);
    ESourceRegistry *registry = m_registry;
    std::function<QString()> work = [registry, event]() -> QString {
        ESource *source = e_source_registry_ref_default_calendar(registry);
        if (!source)
            return QStringLiteral("no default calendar");
        GError *error = nullptr;
        ECalClient *client = connectTo(source, &error);
        g_object_unref(source);
        if (!client)
            return message(error);

        ICalComponent *component = i_cal_component_new_vevent();
        ICalTime *start = utcTime(event.start);
        ICalTime *end = utcTime(event.end);
        ICalTime *stamp = utcTime(QDateTime::currentDateTimeUtc());
        i_cal_component_set_dtstart(component, start);
        i_cal_component_set_dtend(component, end);
        i_cal_component_set_dtstamp(component, stamp);
        g_object_unref(start);
        g_object_unref(end);
        g_object_unref(stamp);
        i_cal_component_set_summary(component, event.title.toUtf8().constData());
        if (event.location)
            i_cal_component_set_location(component, event.location->toUtf8().constData());
        if (event.notes)
            i_cal_component_set_description(component, event.notes->toUtf8().constData());

        return created(client, component);
    };
    co_await onWorker(std::move(work));
}

namespace {
// The enabled task list whose name is `name` (letter case aside), else none; a reference.
ESource *taskListNamed(ESourceRegistry *registry, const QString &name)
{
    ESource *found = nullptr;
    GList *lists = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_TASK_LIST);
    for (GList *item = lists; item && !found; item = item->next) {
        ESource *source = E_SOURCE(item->data);
        if (text(e_source_get_display_name(source)).compare(name, Qt::CaseInsensitive) == 0)
            found = E_SOURCE(g_object_ref(source));
    }
    g_list_free_full(lists, g_object_unref);
    return found;
}
} // namespace

QCoro::Task<void> EdsEventStore::saveReminder(NewReminder reminder)
{
    if (reminder.due && !reminder.due->isValid())
        throw Error(QStringLiteral("the reminder's due time is out of range"));
    ESourceRegistry *registry = m_registry;
    std::function<QString()> work = [registry, reminder]() -> QString {
        ESource *source = reminder.listName ? taskListNamed(registry, *reminder.listName)
                                            : e_source_registry_ref_default_task_list(registry);
        if (!source)
            return reminder.listName ? QStringLiteral("no task list named \"") + *reminder.listName + QLatin1Char('"')
                                     : QStringLiteral("no default task list");
        GError *error = nullptr;
        ECalClient *client = connectTo(source, &error, E_CAL_CLIENT_SOURCE_TYPE_TASKS);
        g_object_unref(source);
        if (!client)
            return message(error);

        ICalComponent *component = i_cal_component_new_vtodo();
        ICalTime *stamp = utcTime(QDateTime::currentDateTimeUtc());
        i_cal_component_set_dtstamp(component, stamp);
        g_object_unref(stamp);
        i_cal_component_set_summary(component, reminder.title.toUtf8().constData());
        i_cal_component_set_status(component, I_CAL_STATUS_NEEDSACTION);
        if (reminder.due) {
            ICalTime *due = utcTime(*reminder.due);
            i_cal_component_set_due(component, due);
            g_object_unref(due);
        }

        return created(client, component);
    };
    co_await onWorker(std::move(work));
}
