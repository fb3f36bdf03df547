#pragma once

// What the desktop tests put around a panel to see how a compositing manager draws it: the
// manager itself, and a program's window behind the panel.
#include "platform/WindowStackWatcher.h"
#include "support/EventLoop.h"

#include <QColor>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QStringList>

// A compositing manager on the test desktop while it lives; the shared watcher sees it come and go.
struct CompositorRun {
    explicit CompositorRun(const QStringList &arguments = {})
    {
        process.start(QStringLiteral("xcompmgr"), arguments);
        started = process.waitForStarted() && EventLoop::runUntil([] { return WindowStackWatcher::shared().hasCompositor(); }, 5000);
    }
    ~CompositorRun()
    {
        process.terminate();
        process.waitForFinished();
        EventLoop::runUntil([] { return !WindowStackWatcher::shared().hasCompositor(); }, 5000);
    }
    QProcess process;
    bool started = false;
};

// A program's window behind the panel, in one colour, which it paints again when it changes.
class Backdrop : public QRasterWindow
{
public:
    explicit Backdrop(const QRect &frame)
    {
        setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus);
        setProperty("_q_showWithoutActivating", true);
        setGeometry(frame);
        show();
    }
    void setColor(QColor color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_color); }

private:
    QColor m_color = Qt::white;
};
