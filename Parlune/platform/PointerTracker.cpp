#include "platform/PointerTracker.h"

#include "platform/PointerSource.h"

#include <QCursor>
#include <QMetaMethod>
#include <QPointer>

#include <utility>

namespace {
// Without a platform source the position is read with QCursor; the warp check alone wakes it.
class CursorPollSource final : public PointerSource
{
public:
    QPoint position() const override { return QCursor::pos(); }
};

QPointer<PointerSource> &installedSource()
{
    static QPointer<PointerSource> source;
    return source;
}
} // namespace

PointerTracker::PointerTracker(PointerSource *source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
    m_position = source->position();
    m_tick.setInterval(tickIntervalMs);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &PointerTracker::onTick);
    m_warpCheck.setInterval(warpCheckIntervalMs);
    connect(&m_warpCheck, &QTimer::timeout, this, &PointerTracker::checkForWarp);
    connect(m_source, &PointerSource::moved, this, &PointerTracker::onMoved);
    m_sinceChange.start();
}

PointerTracker::~PointerTracker()
{
    // The source outlives it: its reports flow again, and no longer to a tracker being destroyed.
    if (m_source) {
        disconnect(m_source, nullptr, this, nullptr);
        if (m_tick.isActive())
            m_source->holdReports(false);
    }
}

PointerTracker &PointerTracker::shared()
{
    static PointerTracker *tracker = [] {
        PointerSource *source = installedSource();
        if (!source)
            source = new CursorPollSource;
        auto *made = new PointerTracker(source);
        source->setParent(made);
        return made;
    }();
    return *tracker;
}

void PointerTracker::installSource(PointerSource *source)
{
    installedSource() = source;
}

QPoint PointerTracker::readPosition()
{
    m_position = m_source ? m_source->position() : QCursor::pos();
    return m_position;
}

void PointerTracker::onMoved()
{
    m_motion = true;
    wake();
}

void PointerTracker::wake()
{
    m_sinceChange.restart();
    if (!m_tick.isActive()) {
        m_tick.start();
        if (m_source)
            m_source->holdReports(true);
        Q_EMIT tickingChanged(true);
        onTick();
    }
}

void PointerTracker::onTick()
{
    if (m_source)
        m_source->collectReports();
    // A tick without motion (a follower still settling) has nothing new to read.
    if (std::exchange(m_motion, false)) {
        const QPoint before = m_position;
        if (readPosition() != before)
            m_sinceChange.restart();
    }
    Q_EMIT ticked(m_position);
    if (m_sinceChange.elapsed() >= stillTimeoutMs && m_tick.isActive()) {
        m_tick.stop();
        // Reports that came meanwhile wake it again at once.
        if (m_source)
            m_source->holdReports(false);
        Q_EMIT tickingChanged(false);
    }
}

void PointerTracker::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&PointerTracker::ticked))
        QMetaObject::invokeMethod(this, &PointerTracker::updateWarpCheck, Qt::QueuedConnection);
}

void PointerTracker::disconnectNotify(const QMetaMethod &signal)
{
    // An invalid method: disconnected from everything.
    if (!signal.isValid() || signal == QMetaMethod::fromSignal(&PointerTracker::ticked))
        QMetaObject::invokeMethod(this, &PointerTracker::updateWarpCheck, Qt::QueuedConnection);
}

void PointerTracker::updateWarpCheck()
{
    const bool followed = isSignalConnected(QMetaMethod::fromSignal(&PointerTracker::ticked));
    if (followed && !m_warpCheck.isActive())
        m_warpCheck.start();
    else if (!followed)
        m_warpCheck.stop();
}

void PointerTracker::checkForWarp()
{
    if (m_tick.isActive() || !m_source)
        return;
    // An answer that has waited since the last check costs a single wake-up.
    if (const std::optional<QPoint> now = m_source->positionWithoutWaiting(); now && *now != m_position) {
        m_position = *now;
        wake();
    }
}

bool PointerTracker::seesWholeDesktop() const
{
    return !m_source || m_source->seesWholeDesktop();
}
