#pragma once

#include <QAnimationDriver>
#include <QElapsedTimer>
#include <QTimer>

// Drives every animation of the process in place of the event loop's own driver, at the same
// 16 ms, and tells whether any animation runs: while one does, the app wakes at every frame.
// Install it before the views it watches start their animations.
class AnimationFrames : public QAnimationDriver
{
public:
    AnimationFrames()
    {
        m_tick.setInterval(16);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] {
            ++frames;
            advance();
        });
        install();
    }
    ~AnimationFrames() override { uninstall(); }

    // Frames driven so far.
    int frames = 0;

protected:
    // Time counts from each start, as the toolkit's own driver counts it: a clock left running
    // while no animation ran would move every animation and timer started later on at once.
    void start() override
    {
        m_clock.restart();
        QAnimationDriver::start();
        m_tick.start();
    }
    void stop() override
    {
        m_tick.stop();
        QAnimationDriver::stop();
    }
    qint64 elapsed() const override { return m_clock.isValid() ? m_clock.elapsed() : 0; }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
};
