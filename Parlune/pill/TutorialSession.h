#pragma once

#include "platform/Scheduler.h"

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <optional>

class ClickSource;
class QScreen;

// The guided-click tutorial: whether one runs, and the click its current step waits for. The pill
// begins it for a walk-through request and ends it when the user goes off script or the model
// says it is done.
class TutorialSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY changed)

public:
    static constexpr double watcherTimeoutSeconds = 180;
    static constexpr double matchRadiusPoints = 160;

    // `clicks` null: no watching, a step can only time out.
    explicit TutorialSession(ClickSource *clicks = nullptr, Scheduler *scheduler = nullptr, QObject *parent = nullptr);

    bool isActive() const { return m_active; }
    int stepCount() const { return m_stepCount; }
    std::optional<QPointF> currentTarget() const { return m_currentTarget; }
    // A step is waiting for its click.
    bool isWaiting() const { return m_watching; }
    // Clicks in other programs go unheard on this desktop: a step waits for the user's "next"
    // instead, without a time limit.
    bool advancesOnNext() const;
    // The user said the step is done (in advancesOnNext mode): the step stops waiting.
    void nextSaid();
    // The user's message means "go on to the next step".
    static bool isNext(const QString &text);
    void begin();
    void end(const QString &reason);
    QString lastEndReason() const { return m_lastEndReason; }

    // Makes the current step wait for a click near `point` (global, Qt's coordinates) on `screen`.
    void awaitClick(QPointF point, QScreen *screen);

    // Whether a press of X button `button` counts as a click on a target.
    static bool countsAsClick(int button);

Q_SIGNALS:
    void changed();
    // The user clicked the element the tutorial waited for.
    void stepCompleted();
    // The user did not click it in time.
    void stepTimedOut();

private:
    void onPressed(int button, QPointF position);
    void handleClickMatched();
    void handleTimeout();
    void stopWatcher();
    void stopTimer();

    QPointer<ClickSource> m_clicks;
    Scheduler *m_scheduler;
    bool m_active = false;
    int m_stepCount = 0;
    std::optional<QPointF> m_currentTarget;
    bool m_watching = false;
    QMetaObject::Connection m_watcher;
    std::optional<Scheduler::Id> m_timer;
    QString m_lastEndReason;
};
