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
        m_clock.start();
        install();
    }
    ~AnimationFrames() override { uninstall(); }

    // Frames driven so far.
    int frames = 0;

protected:
    void start() override
    {
        QAnimationDriver::start();
        m_tick.start();
    }
    void stop() override
    {
        m_tick.stop();
        QAnimationDriver::stop();
    }
    qint64 elapsed() const override { return m_clock.elapsed(); }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
};
