#include "skills/TriggerRuntime.h"

#include "agent/TaskSupervisor.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/SystemPaste.h"
#include "platform/AccessibilityReader.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/PasteKeystroke.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "skills/TriggerStore.h"

#include <QTimeZone>

#include <memory>

PARLUNE_LOGGING_CATEGORY(lcTriggerRuntime, "TriggerRuntime")

namespace {
TriggerRuntime::Services &sharedServices()
{
    static TriggerRuntime::Services services;
    return services;
}

bool matches(const QString &text, const QString &pattern)
{
    return text.contains(pattern, Qt::CaseInsensitive);
}
} // namespace

void TriggerRuntime::setSharedServices(Services services)
{
    sharedServices() = std::move(services);
}

TriggerRuntime &TriggerRuntime::shared()
{
    static TriggerRuntime *instance = new TriggerRuntime(sharedServices());
    return *instance;
}

TriggerRuntime::TriggerRuntime(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_scheduler(m_services.scheduler ? *m_services.scheduler : Scheduler::real())
    , m_clock(m_services.clock ? *m_services.clock : Clock::system())
{
    m_scheduler.every(scheduleIntervalMs, this, [this] { evaluateScheduled(); });
    m_scheduler.after(0, this, [this] { evaluateScheduled(); });
    FrontmostApplication &frontmost = m_services.frontmost ? *m_services.frontmost : FrontmostApplication::shared();
    connect(&frontmost, &FrontmostApplication::activated, this, &TriggerRuntime::onActivated);
}

TriggerStore &TriggerRuntime::store() const
{
    return m_services.store ? *m_services.store : TriggerStore::shared();
}

void TriggerRuntime::evaluateScheduled()
{
    QList<Trigger> due;
    for (const Trigger &trigger : store().triggers()) {
        if (trigger.enabled && trigger.event == TriggerEvent::scheduledFridayEvening)
            due.append(trigger);
    }
    if (due.isEmpty())
        return;
    const QDateTime now = m_clock.now().toLocalTime();
    if (now.date().dayOfWeek() != Qt::Friday || now.time().hour() != 17)
        return;
    const QDateTime startOfDay = now.date().startOfDay();
    for (const Trigger &trigger : due) {
        const auto last = m_lastScheduledFire.constFind(trigger.id);
        if (last != m_lastScheduledFire.cend() && last->toLocalTime().date() == now.date())
            continue;
        m_lastScheduledFire.insert(trigger.id, now);
        Log::line(lcTriggerRuntime(), QStringLiteral("trigger fire: %1 (Friday 5pm)").arg(trigger.name));
        UserDefaults &defaults = m_services.defaults ? *m_services.defaults : UserDefaults::standard();
        defaults.setValue(lastScheduledFireKeyPrefix + trigger.id.toString(QUuid::WithoutBraces).toUpper(),
                          double(startOfDay.toSecsSinceEpoch()));
        dispatch(trigger);
    }
}

void TriggerRuntime::onActivated(const FrontmostApplication::App &app)
{
    const std::optional<QString> name = app.name.isEmpty() ? std::nullopt : std::optional(app.name);
    const std::optional<qint64> pid = app.pid > 0 ? std::optional(app.pid) : std::nullopt;
    // A source that names the window's title (the compositor's window list) spares the question
    // to the accessibility bus, which needs the process.
    const QString known = m_services.frontmost ? m_services.frontmost->activeWindowTitle() : QString();
    const std::optional<QString> title = known.isEmpty() ? std::nullopt : std::optional(known);
    evaluateActivation(QPointer(this), name, pid, title);
}

QCoro::Task<void> TriggerRuntime::evaluateActivation(QPointer<TriggerRuntime> self, std::optional<QString> name,
                                                     std::optional<qint64> pid, std::optional<QString> knownTitle)
{
    std::optional<QString> title = std::move(knownTitle);
    if (!title)
        title = co_await self->activeWindowTitle(pid);
    if (self)
        self->evaluate(name, title);
}

QCoro::Task<std::optional<QString>> TriggerRuntime::activeWindowTitle(std::optional<qint64> pid) const
{
    AccessibilityReader *reader = m_services.accessibility;
    if (!pid || !reader)
        co_return std::nullopt;
    auto title = std::make_shared<std::optional<QString>>();
    // Built outside the co_await expression: a lambda made inside it may capture a copy that
    // does not live in the coroutine frame.
    AccessibilityReader::Work readTitle = [title](const AccessibilityReader::Focus &focus) {
        if (focus.found && focus.focusedWindow)
            *title = focus.focusedWindow->title();
    };
    co_await reader->withFocus(*pid, std::move(readTitle));
    co_return *title;
}

void TriggerRuntime::evaluate(const std::optional<QString> &app, const std::optional<QString> &windowTitle)
{
    const QList<Trigger> rules = store().triggers();
    for (const Trigger &trigger : rules) {
        if (!trigger.enabled)
            continue;
        if (trigger.event == TriggerEvent::appBecameActive)
            evaluateAppActivation(trigger, app);
        else if (trigger.event == TriggerEvent::windowTitleContains)
            evaluateWindowTitle(trigger, app, windowTitle);
    }
}

bool TriggerRuntime::risingEdge(const Trigger &trigger, const QString &text)
{
    const bool now = matches(text, trigger.matchPattern);
    const std::optional<QString> previous =
        m_lastAppForTrigger.contains(trigger.id) ? std::optional(m_lastAppForTrigger.value(trigger.id)) : std::nullopt;
    m_lastAppForTrigger.insert(trigger.id, text);
    return now && (!previous || !matches(*previous, trigger.matchPattern));
}

void TriggerRuntime::evaluateAppActivation(const Trigger &trigger, const std::optional<QString> &app)
{
    if (!app || trigger.matchPattern.isEmpty())
        return;
    if (!risingEdge(trigger, *app))
        return;
    Log::line(lcTriggerRuntime(), QStringLiteral("trigger fire: %1 (app activation)").arg(trigger.name));
    dispatch(trigger);
}

void TriggerRuntime::evaluateWindowTitle(const Trigger &trigger, const std::optional<QString> &app,
                                         const std::optional<QString> &windowTitle)
{
    if (!windowTitle || trigger.matchPattern.isEmpty())
        return;
    if (!risingEdge(trigger, app.value_or(QString()) + u' ' + *windowTitle))
        return;
    Log::line(lcTriggerRuntime(), QStringLiteral("trigger fire: %1 (window title)").arg(trigger.name));
    dispatch(trigger);
}

void TriggerRuntime::dispatch(const Trigger &trigger)
{
    switch (trigger.action) {
    case TriggerAction::pasteText:
        pasteText(trigger.actionPayload);
        return;
    case TriggerAction::askClaude: {
        TaskSupervisor &supervisor = m_services.supervisor ? *m_services.supervisor : TaskSupervisor::shared();
        supervisor.spawn(trigger.actionPayload, trigger.name.isEmpty() ? defaultTaskTitle : trigger.name);
        return;
    }
    case TriggerAction::openURL: {
        const QUrl url(trigger.actionPayload, QUrl::StrictMode);
        if (trigger.actionPayload.isEmpty() || !url.isValid() || url.scheme().isEmpty())
            return;
        // Our own links would come straight back to the app as a sign-in callback or a command.
        if (url.scheme().compare(QLatin1String("parlune"), Qt::CaseInsensitive) == 0)
            return;
        UrlOpener &opener = m_services.urls ? *m_services.urls : UrlOpener::shared();
        opener.openUrl(url);
        return;
    }
    }
}

void TriggerRuntime::pasteText(const QString &text)
{
    if (m_services.setClipboard) {
        m_services.setClipboard(text);
    } else {
        SystemPaste::copy(text);
    }
    m_scheduler.after(0, this, [this, text] {
        ClipboardHistory &history = m_services.history ? *m_services.history : ClipboardHistory::shared();
        history.record(text, historySource);
    });
    m_scheduler.after(pasteDelayMs, this, [keys = QPointer(m_services.pasteKeys), text] {
        if (keys)
            SystemPaste::sendPasteKeys(*keys, text);
    });
}
