#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class PointerSource;

// The one process-wide pointer service that everything following the pointer listens to.
// It ticks every 16 ms while the pointer moves and for half a second after it stops (and after
// `wake()`), then falls silent: motion reports wake it, and a check every three seconds, only
// while something listens, catches warps that no device reported. While it ticks, the source
// holds its reports and each tick collects them, so a fast mouse wakes the process once a
// frame, and the position is read only on a tick that follows motion. At rest it costs one
// wake-up every three seconds, and none with nobody following: each check takes the answer to
// the question the previous one asked without waiting (positionWithoutWaiting()), so a source
// that must ask sees a warp within two checks. (A program that warps the pointer is rare and
// moves it again soon after; any motion after a warp shows at once.)
class PointerTracker : public QObject
{
    Q_OBJECT

public:
    static constexpr int tickIntervalMs = 16;
    static constexpr int stillTimeoutMs = 500;
    static constexpr int warpCheckIntervalMs = 3000;

    explicit PointerTracker(PointerSource *source, QObject *parent = nullptr);
    ~PointerTracker() override;

    // The shared tracker over the installed source (a plain position poll when none is).
    static PointerTracker &shared();
    // Installs the source the shared tracker uses; call before its first use.
    static void installSource(PointerSource *source);

    QPoint position() const { return m_position; }
    // The source follows the pointer over every program's windows, not only ours.
    bool seesWholeDesktop() const;
    // Reads the pointer now.
    QPoint readPosition();
    bool isTicking() const { return m_tick.isActive(); }
    bool isCheckingForWarps() const { return m_warpCheck.isActive(); }
    // Keeps ticking for another half second, for followers whose motion has not settled.
    void wake();

Q_SIGNALS:
    // One follow step with the pointer's position.
    void ticked(QPoint position);
    // Ticking started or stopped: others whose news can wait for the next frame hold it meanwhile.
    void tickingChanged(bool ticking);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    void onMoved();
    void onTick();
    void updateWarpCheck();
    void checkForWarp();

    QPointer<PointerSource> m_source;
    QPoint m_position;
    QTimer m_tick;
    QTimer m_warpCheck;
    QElapsedTimer m_sinceChange;
    // Motion was reported since the last tick.
    bool m_motion = false;
};
