#pragma once

#include "voice/keys/ActivationKey.h"
#include "voice/keys/TapHoldRecognizer.h"

#include <QObject>
#include <QPointer>

#include <functional>

class KeyEventSource;
class QTimer;
class Scheduler;
struct KeyEvent;

// Watches one activation key system-wide and reports its taps, holds and Shift+holds. Listens
// only: the keys still reach whatever application is in front.
class FnTapDetector : public QObject
{
    Q_OBJECT

public:
    static constexpr int heartbeatIntervalMs = 30000;

    // `scheduler` times the hold (null: the event loop's).
    explicit FnTapDetector(KeyEventSource *source, QObject *parent = nullptr, Scheduler *scheduler = nullptr);
    ~FnTapDetector() override;

    ActivationKey watchedKey() const { return m_recognizer.watchedKey; }
    void setWatchedKey(ActivationKey key) { m_recognizer.watchedKey = key; }
    // False where the Shift+hold does nothing: Shift then joins a press as any other key does.
    void setShiftChoosesHold(bool chooses) { m_recognizer.shiftChoosesHold = chooses; }

    std::function<void()> onTap;
    std::function<void()> onHoldStart;
    std::function<void()> onHoldEnd;
    // Another key joined a started hold: what its start began is dropped; no end follows.
    std::function<void()> onHoldCancel;
    std::function<void()> onShiftHoldStart;
    std::function<void()> onShiftHoldEnd;
    std::function<void()> onShiftHoldCancel;

    // Subscribes to the key source anew and (re)starts the health heartbeat.
    void install();
    // Stops the timers and unsubscribes; the key, the callbacks and the press state stay.
    void uninstall();

    bool isInstalled() const { return bool(m_tap); }
    bool isHeartbeatRunning() const;
    int flagsEventCount() const { return m_flagsEventCount; }
    const TapHoldRecognizer &recognizer() const { return m_recognizer; }

    // What the heartbeat runs: subscribe when not subscribed, reopen a lost source, and have the
    // source catch up with key releases it missed.
    void checkTapHealth();

private:
    void installTap();
    void teardownTap();
    void startHeartbeat();
    void handleEvent(const KeyEvent &event);
    void perform(const TapHoldRecognizer::Step &step);
    void holdTimerFired();
    void stopHoldTimer();

    QPointer<KeyEventSource> m_source;
    TapHoldRecognizer m_recognizer;
    QMetaObject::Connection m_tap;
    Scheduler *m_scheduler;
    quint64 m_holdTimer = 0; // the scheduled hold start; 0 for none
    QTimer *m_heartbeatTimer;
    int m_flagsEventCount = 0;
};
