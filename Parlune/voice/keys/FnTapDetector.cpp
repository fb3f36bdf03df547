/*
 * Turns raw key events into tap, hold and Shift+hold callbacks. Events and the hold timer both go
 * to m_recognizer, which answers with a Step, and perform() carries that out: timer first, then
 * log, then callback. Apart from this, a heartbeat looks after the subscription and the source's
 * connection for as long as the detector is installed.
 */
#include "voice/keys/FnTapDetector.h"

#include "platform/KeyEventSource.h"
#include "platform/Log.h"
#include "platform/Scheduler.h"

#include <QTimer>

#include <utility>

PARLUNE_LOGGING_CATEGORY(lcFnTapDetector, "FnTapDetector")

FnTapDetector::FnTapDetector(KeyEventSource *source, QObject *parent, Scheduler *scheduler)
    : QObject(parent)
    , m_source(source)
    , m_scheduler(scheduler ? scheduler : &Scheduler::real())
    , m_heartbeatTimer(new QTimer(this))
{
    m_heartbeatTimer->setInterval(heartbeatIntervalMs);
    connect(m_heartbeatTimer, &QTimer::timeout, this, &FnTapDetector::checkTapHealth);
}

FnTapDetector::~FnTapDetector()
{
    stopHoldTimer();
    teardownTap();
}

void FnTapDetector::stopHoldTimer()
{
    // The id is zeroed as it is cancelled, which keeps 0 meaning that no timer is pending and
    // makes a repeated call do nothing.
    if (m_holdTimer)
        m_scheduler->cancel(std::exchange(m_holdTimer, 0));
}

void FnTapDetector::holdTimerFired()
{
    // The fired timer's id is cleared first, so a nonzero id after the delivery below can only
    // belong to a newer press.
    m_holdTimer = 0;
    // A release already waiting in the source goes first; it then stops the hold.
    if (m_source && m_tap)
        m_source->deliverPending();
    // A press after that release has started a timer of its own.
    if (m_recognizer.isDown() && !m_holdTimer)
        perform(m_recognizer.holdTimerFired());
}

void FnTapDetector::install()
{
    // Dropping the old connection first keeps a repeated install() from delivering each event
    // twice. The heartbeat starts even when installTap() fails, and its next check then tries
    // again.
    teardownTap();
    installTap();
    startHeartbeat();
}

void FnTapDetector::uninstall()
{
    stopHoldTimer();
    m_heartbeatTimer->stop();
    teardownTap();
}

bool FnTapDetector::isHeartbeatRunning() const
{
    return m_heartbeatTimer->isActive();
}

// On failure m_tap stays empty, which is what isInstalled() and the heartbeat go by.
void FnTapDetector::installTap()
{
    if (!m_source || (!m_source->isConnected() && !m_source->reconnect())) {
        Log::line(lcFnTapDetector(), QStringLiteral("Brenvoll FnTapDetector: ")
                                         + (m_source ? m_source->readerName() : QStringLiteral("the key reader"))
                                         + QStringLiteral(" did not start -- no connection to the display"));
        return;
    }
    m_tap = connect(m_source, &KeyEventSource::keyEvent, this, &FnTapDetector::handleEvent);
}

void FnTapDetector::teardownTap()
{
    if (m_tap)
        disconnect(m_tap);
    m_tap = {};
}

void FnTapDetector::startHeartbeat()
{
    m_heartbeatTimer->start();
}

void FnTapDetector::checkTapHealth()
{
    if (!m_tap) {
        Log::line(lcFnTapDetector(), QStringLiteral("Brenvoll FnTapDetector: heartbeat -- no tap, reinstalling"));
        installTap();
        return;
    }
    if (m_source && m_source->isConnected()) {
        // A release lost on the way would leave a key held for ever.
        m_source->resynchronise();
        return;
    }
    Log::line(lcFnTapDetector(), QStringLiteral("Brenvoll FnTapDetector: heartbeat -- tap was disabled, re-enabled"));
    // The signal connection belongs to the source object and not to its link to the display, so
    // after a successful reconnect m_tap still works and nothing has to be subscribed again.
    if (m_source && m_source->reconnect())
        return;
    Log::line(lcFnTapDetector(), QStringLiteral("Brenvoll FnTapDetector: heartbeat -- re-enable failed, full rebuild"));
    // installTap() tries the reconnect once more. If that fails too, m_tap is left empty and the
    // next heartbeat takes the reinstall branch at the top.
    teardownTap();
    installTap();
}

void FnTapDetector::handleEvent(const KeyEvent &event)
{
    if (event.kind == KeyEvent::Kind::FlagsChanged) {
        ++m_flagsEventCount;
        // Only events 32, 64, 96 and so on are logged, enough to show that the tap is alive
        // without a line per key press.
        if (m_flagsEventCount % 32 == 0)
            Log::line(lcFnTapDetector(), QStringLiteral("Brenvoll FnTapDetector: tap alive -- %1 flagsChanged seen").arg(m_flagsEventCount));
    }
    perform(m_recognizer.handle(event));
}

void FnTapDetector::perform(const TapHoldRecognizer::Step &step)
{
    // Start also cancels what was pending, so at most one hold timer runs; Keep leaves the current
    // one counting.
    if (step.timer != TapHoldRecognizer::Timer::Keep)
        stopHoldTimer();
    if (step.timer == TapHoldRecognizer::Timer::Start)
        m_holdTimer = m_scheduler->after(double(TapHoldRecognizer::holdThresholdMs), this, [this] { holdTimerFired(); });
    if (!step.log.isEmpty())
        Log::line(lcFnTapDetector(), step.log);

    // A copy, so that a callback that reconfigures this detector does not pull itself away.
    std::function<void()> callback;
    switch (step.gesture) {
    // Returning here is fine for a step without a gesture, since its timer change and log line are
    // already done.
    case TapHoldRecognizer::Gesture::Nothing: return;
    case TapHoldRecognizer::Gesture::Tap: callback = onTap; break;
    case TapHoldRecognizer::Gesture::HoldStart: callback = onHoldStart; break;
    case TapHoldRecognizer::Gesture::HoldEnd: callback = onHoldEnd; break;
    case TapHoldRecognizer::Gesture::HoldCancel: callback = onHoldCancel; break;
    case TapHoldRecognizer::Gesture::ShiftHoldStart: callback = onShiftHoldStart; break;
    case TapHoldRecognizer::Gesture::ShiftHoldEnd: callback = onShiftHoldEnd; break;
    case TapHoldRecognizer::Gesture::ShiftHoldCancel: callback = onShiftHoldCancel; break;
    }
    // The callback comes last, after the timer state is settled, because it may reconfigure this
    // detector. One that was not set is skipped.
    if (callback)
        callback();
}
