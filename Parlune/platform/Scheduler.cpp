/*
 * Implements delayed and repeating steps as single-shot timers on the Qt event loop. Each step
 * gets an id and a timer parented to its context object, and a table maps ids to live timers so
 * that cancel can find them. An id leaves the table when its one-off step fires, when it is
 * cancelled or when its timer is destroyed.
 */
#include "platform/Scheduler.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {
class TimerScheduler final : public Scheduler
{
public:
    Id after(double delayMs, QObject *context, std::function<void()> step) override
    {
        // Counting starts at 1, so 0 is not handed out as an id.
        const Id id = ++m_next;
        auto *timer = makeTimer(id, context);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, step = std::move(step)] {
            // The id is dropped before the step runs, so a step that cancels itself does nothing.
            m_timers.remove(id);
            timer->deleteLater();
            step();
        });
        timer->start(int(std::lround(std::max(0.0, delayMs))));
        return id;
    }

    Id every(double periodMs, QObject *context, std::function<void()> step) override
    {
        const Id id = ++m_next;
        auto *timer = makeTimer(id, context);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        auto count = std::make_shared<qint64>(0);
        // Re-aimed after each firing at the next multiple of the period, so that a period of
        // 16.67 ms does not round to 16 or 17 for the whole run.
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, clock, count, periodMs, step = std::move(step)] {
            ++*count;
            const QPointer<QTimer> alive(timer);
            step();
            // The step may have deleted its context, and the timer with it, or cancelled itself,
            // which leaves the timer alive until the event loop deletes it; both checks are needed
            // before re-arming.
            if (!alive || !m_timers.contains(id))
                return;
            // With a period of 16.67 ms and a first firing at 17.2 ms, the next wait is 33.34 -
            // 17.2 = 16.14, rounded to 16. A firing already overdue gets a wait of 0, so missed
            // ones are caught up.
            const double due = double(*count + 1) * periodMs - double(clock->nsecsElapsed()) / 1e6;
            timer->start(int(std::lround(std::max(0.0, due))));
        });
        timer->start(int(std::lround(periodMs)));
        return id;
    }

    void cancel(Id id) override
    {
        if (QPointer<QTimer> timer = m_timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    QTimer *makeTimer(Id id, QObject *context)
    {
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        m_timers.insert(id, timer);
        QObject::connect(timer, &QObject::destroyed, [this, id] { m_timers.remove(id); });
        return timer;
    }

    Id m_next = 0;
    QHash<Id, QPointer<QTimer>> m_timers;
};
} // namespace

Scheduler &Scheduler::real()
{
    static TimerScheduler scheduler;
    return scheduler;
}
