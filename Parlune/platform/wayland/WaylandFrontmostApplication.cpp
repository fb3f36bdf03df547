#include "platform/wayland/WaylandFrontmostApplication.h"

#include <QCoreApplication>

WaylandFrontmostApplication::WaylandFrontmostApplication(FrontmostApplication *xwayland, QObject *parent)
    : FrontmostApplication(parent)
    , m_xwayland(xwayland)
{
    m_xwayland->setParent(this);
    connect(m_xwayland, &FrontmostApplication::activated, this, &WaylandFrontmostApplication::report);
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &WaylandFrontmostApplication::report);
}

void WaylandFrontmostApplication::setNativeActive(const std::optional<App> &app, const QString &title)
{
    const bool native = app && !m_xwayland->frontmost();
    {
        std::lock_guard lock(m_mutex);
        m_active = app;
        m_activeTitle = title;
        if (native)
            m_lastNative = Native{*app, title};
    }
    // An X window coming forward shows natively a moment before Xwayland names it active: the
    // report waits for it, so that one switch is one activation, with the process known.
    m_settle.start();
}

void WaylandFrontmostApplication::adoptInitial()
{
    m_settle.stop();
    if (const auto app = frontmost())
        m_lastReported = std::pair(app->pid, app->bundleIdentifier);
}

void WaylandFrontmostApplication::report()
{
    m_settle.stop();
    const auto app = frontmost();
    if (!app)
        return;
    const std::pair identity(app->pid, app->bundleIdentifier);
    if (m_lastReported == identity)
        return;
    m_lastReported = identity;
    Q_EMIT activated(*app);
}

std::optional<FrontmostApplication::App> WaylandFrontmostApplication::frontmost() const
{
    // An Xwayland window in front is the X source's to describe: it knows the process.
    if (auto app = m_xwayland->frontmost()) {
        std::lock_guard lock(m_mutex);
        if (m_standIn && app->pid == QCoreApplication::applicationPid())
            return m_standIn->app;
        return app;
    }
    std::lock_guard lock(m_mutex);
    return m_active;
}

QString WaylandFrontmostApplication::activeWindowTitle() const
{
    // An X window's title is the accessibility bus's to read, as on X11.
    if (const auto app = m_xwayland->frontmost()) {
        std::lock_guard lock(m_mutex);
        return m_standIn && app->pid == QCoreApplication::applicationPid() ? m_standIn->title : QString();
    }
    std::lock_guard lock(m_mutex);
    return m_active ? m_activeTitle : QString();
}

void WaylandFrontmostApplication::setStandIn(quint64 window)
{
    m_xwayland->setStandIn(window);
    // Taken from a native window: the X source cannot name it, the native source can.
    std::lock_guard lock(m_mutex);
    m_standIn = window ? m_lastNative : std::nullopt;
}
