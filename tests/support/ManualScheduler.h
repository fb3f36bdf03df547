#pragma once

#include "platform/Scheduler.h"

#include <QPointer>

#include <functional>
#include <map>

// A scheduler whose time only moves when a test advances it; due steps run in time order.
class ManualScheduler final : public Scheduler
{
public:
    Id after(double delayMs, QObject *context, std::function<void()> step) override
    {
        return add(m_now + delayMs, 0, context, std::move(step));
    }
    Id every(double periodMs, QObject *context, std::function<void()> step) override
    {
        return add(m_now + periodMs, periodMs, context, std::move(step));
    }
    void cancel(Id id) override { m_steps.erase(id); }

    double nowMs() const { return m_now; }
    bool hasPending() const { return !m_steps.empty(); }

    // Moves time forward by `ms`, running every step that falls due on the way.
    void advance(double ms)
    {
        const double until = m_now + ms;
        while (true) {
            auto next = m_steps.end();
            for (auto it = m_steps.begin(); it != m_steps.end(); ++it) {
                if (it->second.due <= until + 1e-9 && (next == m_steps.end() || it->second.due < next->second.due))
                    next = it;
            }
            if (next == m_steps.end())
                break;
            m_now = std::max(m_now, next->second.due);
            const Id id = next->first;
            Step step = next->second;
            if (step.period > 0)
                next->second.due += step.period;
            else
                m_steps.erase(next);
            if (!step.context) {
                m_steps.erase(id);
                continue;
            }
            step.run();
        }
        m_now = until;
    }

    // Advances in steps of `stepMs` until `done` holds or `limitMs` have passed; the time taken.
    double advanceUntil(const std::function<bool()> &done, double limitMs, double stepMs = 1)
    {
        const double start = m_now;
        while (!done() && m_now - start < limitMs)
            advance(stepMs);
        return m_now - start;
    }

private:
    struct Step {
        double due = 0;
        double period = 0;
        QPointer<QObject> context;
        std::function<void()> run;
    };

    Id add(double due, double period, QObject *context, std::function<void()> run)
    {
        const Id id = ++m_next;
        m_steps[id] = Step{due, period, context, std::move(run)};
        return id;
    }

    double m_now = 0;
    Id m_next = 0;
    std::map<Id, Step> m_steps;
};
