/*
 * Runs the waiting part of a guided tutorial, one step at a time. Each awaited step arms a press
 * listener and a timer, or neither of the two when presses elsewhere cannot be seen and the user's
 * word has to do. A near enough press or the timer running out is queued to a handler, which
 * checks that the step still waits, disarms it and then signals the outcome. A session must have
 * begun before a step can wait, and ending it disarms whatever is pending.
 */
#include "pill/TutorialSession.h"

#include "platform/ClickSource.h"
#include "platform/Log.h"

#include <QDebug>

PARLUNE_LOGGING_CATEGORY(lcTutorialSession, "Tutorial")

namespace {
QString pointText(QPointF point)
{
    QString text;
    QDebug(&text).nospace() << point;
    return text;
}
} // namespace

// Neither pointer is owned. The click source may go away first, as a QPointer then turns null; the
// scheduler must outlive the session.
TutorialSession::TutorialSession(ClickSource *clicks, Scheduler *scheduler, QObject *parent)
    : QObject(parent)
    , m_clicks(clicks)
    , m_scheduler(scheduler ? scheduler : &Scheduler::real())
{
}

bool TutorialSession::countsAsClick(int button)
{
    // Left, middle and the side buttons; the right button opens menus and the wheel scrolls.
    return button == 1 || button == 2 || button == 8 || button == 9;
}

bool TutorialSession::advancesOnNext() const
{
    return m_clicks && !m_clicks->seesWholeDesktop();
}

bool TutorialSession::isNext(const QString &text)
{
    // Case, extra white space and closing punctuation don't count, but the rest must match a whole
    // entry: "Next !" becomes "next" and passes, while "what comes next?" does not.
    QString t = text.toLower().simplified();
    while (!t.isEmpty() && !t.back().isLetterOrNumber())
        t.chop(1);
    static const QStringList words{QStringLiteral("next"), QStringLiteral("next step"), QStringLiteral("done"),
                                   QStringLiteral("done, next"), QStringLiteral("ok, next"), QStringLiteral("ok next"),
                                   QStringLiteral("clicked"), QStringLiteral("clicked it"), QStringLiteral("i clicked it")};
    return words.contains(t);
}

void TutorialSession::nextSaid()
{
    if (!m_active || !m_watching)
        return;
    Log::line(lcTutorialSession(), QStringLiteral("step %1 — the user said next").arg(m_stepCount));
    stopWatcher();
    Q_EMIT changed();
}

void TutorialSession::begin()
{
    m_active = true;
    m_stepCount = 0;
    m_currentTarget.reset();
    Log::line(lcTutorialSession(), QStringLiteral("session begin"));
    Q_EMIT changed();
}

void TutorialSession::end(const QString &reason)
{
    if (!m_active)
        return;
    Log::line(lcTutorialSession(), QStringLiteral("session end — ") + reason);
    m_active = false;
    m_stepCount = 0;
    m_currentTarget.reset();
    // Outlasts the session: begin() leaves it alone, and a second end() returns before it could
    // overwrite it.
    m_lastEndReason = reason;
    stopWatcher();
    stopTimer();
    Q_EMIT changed();
}

void TutorialSession::awaitClick(QPointF point, QScreen *screen)
{
    Q_UNUSED(screen) // Qt's coordinates are global already: no flip against a primary screen.
    if (!m_active)
        return;
    m_currentTarget = point;
    ++m_stepCount;
    Log::line(lcTutorialSession(), QStringLiteral("step %1 — awaiting click near %2").arg(m_stepCount).arg(pointText(point)));
    // Must come before m_watching is set, because it clears that flag; it also drops the previous
    // step's connection, so a press is not delivered twice.
    stopWatcher();
    m_watching = true;
    stopTimer();
    if (advancesOnNext()) {
        // No click will come; the step waits for the user's word as long as it takes.
        Q_EMIT changed();
        return;
    }
    if (m_clicks)
        m_watcher = connect(m_clicks, &ClickSource::pressed, this, &TutorialSession::onPressed);
    m_timer = m_scheduler->after(watcherTimeoutSeconds * 1000, this, [this] {
        // This timer has fired, so its id is forgotten and stopTimer() won't cancel a spent one.
        m_timer.reset();
        // Handled after the current event, like a click.
        QMetaObject::invokeMethod(this, &TutorialSession::handleTimeout, Qt::QueuedConnection);
    });
    Q_EMIT changed();
}

void TutorialSession::onPressed(int button, QPointF position)
{
    if (!m_watching || !m_currentTarget || !countsAsClick(button))
        return;
    const double dx = position.x() - m_currentTarget->x();
    const double dy = position.y() - m_currentTarget->y();
    // Compares squares to spare the root; the edge counts. With a radius of 160 the limit is
    // 25600: 96 across and 128 down gives exactly 25600 and matches, 120 and 120 gives 28800 and
    // does not.
    if (dx * dx + dy * dy <= matchRadiusPoints * matchRadiusPoints)
        QMetaObject::invokeMethod(this, &TutorialSession::handleClickMatched, Qt::QueuedConnection);
}

void TutorialSession::handleClickMatched()
{
    // Only a waiting step completes: a double click is one step, not two.
    if (!m_active || !m_watching)
        return;
    Log::line(lcTutorialSession(), QStringLiteral("step %1 — click matched").arg(m_stepCount));
    // Disarmed before the signal, so a receiver that calls awaitClick() at once keeps its new
    // wait.
    stopWatcher();
    stopTimer();
    Q_EMIT stepCompleted();
}

void TutorialSession::handleTimeout()
{
    if (!m_active || !m_watching)
        return;
    Log::line(lcTutorialSession(), QStringLiteral("step %1 — timed out (no click in %2s)")
                                       .arg(m_stepCount)
                                       .arg(watcherTimeoutSeconds, 0, 'f', 6));
    stopWatcher();
    Q_EMIT stepTimedOut();
}

void TutorialSession::stopWatcher()
{
    // Harmless when nothing was connected: disconnecting an empty connection does nothing.
    disconnect(m_watcher);
    m_watching = false;
}

void TutorialSession::stopTimer()
{
    if (m_timer)
        m_scheduler->cancel(*std::exchange(m_timer, std::nullopt));
}
