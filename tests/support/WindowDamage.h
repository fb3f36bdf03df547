#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

// The pixels the X server sees drawn into one window while it lives (its damage, as a compositor
// would read it), so a test can tell a redraw of a few pixels from one of the whole window.
class WindowDamage
{
public:
    // On `display` (the test desktop's own when empty).
    explicit WindowDamage(unsigned long window, const QString &display = {})
        : m_display(XOpenDisplay(display.isEmpty() ? nullptr : display.toLocal8Bit().constData()))
    {
        int error = 0;
        if (!m_display || !XDamageQueryExtension(m_display, &m_eventBase, &error))
            return;
        m_damage = XDamageCreate(m_display, Window(window), XDamageReportRawRectangles);
        XSync(m_display, False);
    }
    ~WindowDamage()
    {
        if (m_damage)
            XDamageDestroy(m_display, m_damage);
        if (m_display)
            XCloseDisplay(m_display);
    }
    WindowDamage(const WindowDamage &) = delete;
    WindowDamage &operator=(const WindowDamage &) = delete;

    bool isWatching() const { return m_damage != 0; }
    // Takes in what was drawn since the last call.
    void read()
    {
        while (m_display && XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_eventBase + XDamageNotify) {
                const XRectangle &area = reinterpret_cast<XDamageNotifyEvent *>(&event)->area;
                const qint64 drawn = qint64(area.width) * area.height;
                pixels += drawn;
                recent.append(drawn);
                if (recent.size() > recentCount)
                    recent.removeFirst();
            }
        }
    }
    void clear()
    {
        read();
        pixels = 0;
        recent.clear();
    }

    static constexpr int recentCount = 6;
    qint64 pixels = 0;
    QList<qint64> recent; // the areas of the last rectangles drawn, oldest first

private:
    Display *m_display = nullptr;
    int m_eventBase = 0;
    Damage m_damage = 0;
};
