#pragma once

#include "platform/FrontmostApplication.h"
#include "platform/Scheduler.h"
#include "skills/Trigger.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AccessibilityReader;
class ClipboardHistory;
class Clock;
class PasteKeystroke;
class TaskSupervisor;
class TriggerStore;
class UrlOpener;
class UserDefaults;

// Makes the trigger rules fire: the Friday-evening rules from a 60-second tick, the application
// and window-title rules when another application comes forward. A rule fires on the rising edge
// of its match only, so staying in a matching application does not fire it again. Main thread
// only; the window title is read on the accessibility reader's own thread.
class TriggerRuntime : public QObject
{
    Q_OBJECT

public:
    struct Services {
        TriggerStore *store = nullptr;               // null: TriggerStore::shared(), made at the first evaluation
        FrontmostApplication *frontmost = nullptr;   // null: FrontmostApplication::shared()
        AccessibilityReader *accessibility = nullptr; // null: no window titles are read
        PasteKeystroke *pasteKeys = nullptr;         // null: no paste key is sent
        std::function<void(const QString &)> setClipboard; // null: the desktop clipboard
        ClipboardHistory *history = nullptr;         // null: ClipboardHistory::shared()
        TaskSupervisor *supervisor = nullptr;        // null: TaskSupervisor::shared()
        UrlOpener *urls = nullptr;                   // null: UrlOpener::shared()
        UserDefaults *defaults = nullptr;            // null: UserDefaults::standard()
        Scheduler *scheduler = nullptr;              // null: the event loop's
        const Clock *clock = nullptr;                // null: the system clock
    };

    static constexpr double scheduleIntervalMs = 60'000;
    static constexpr double pasteDelayMs = 150;
    static inline const QString historySource = QStringLiteral("Trigger");
    static inline const QString defaultTaskTitle = QStringLiteral("Trigger result");
    static inline const QString lastScheduledFireKeyPrefix = QStringLiteral("Brenvoll.lastScheduledFire.");

    // The services the shared runtime is made with; set by the application before its first use.
    static void setSharedServices(Services services);
    static TriggerRuntime &shared();
    // Starts the tick, one evaluation right after the current event and the activation watch.
    explicit TriggerRuntime(Services services, QObject *parent = nullptr);

    void evaluateScheduled();
    // An activation: the application's name and its focused window's title, each if known.
    void evaluate(const std::optional<QString> &app, const std::optional<QString> &windowTitle);

private:
    void evaluateAppActivation(const Trigger &trigger, const std::optional<QString> &app);
    void evaluateWindowTitle(const Trigger &trigger, const std::optional<QString> &app,
                             const std::optional<QString> &windowTitle);
    // Stores `text` as the rule's last seen text; true when it matches and the previous one did not.
    bool risingEdge(const Trigger &trigger, const QString &text);
    void dispatch(const Trigger &trigger);
    void pasteText(const QString &text);
    void onActivated(const FrontmostApplication::App &app);
    static QCoro::Task<void> evaluateActivation(QPointer<TriggerRuntime> self, std::optional<QString> name,
                                                std::optional<qint64> pid, std::optional<QString> knownTitle);
    QCoro::Task<std::optional<QString>> activeWindowTitle(std::optional<qint64> pid) const;

    TriggerStore &store() const;

    Services m_services;
    Scheduler &m_scheduler;
    const Clock &m_clock;
    QHash<QUuid, QString> m_lastAppForTrigger;
    QHash<QUuid, QDateTime> m_lastScheduledFire;
};
