/*
 * Sets windows' opacity to 0 through sway's command socket and remembers which ones, so that
 * restore can set those back to 1.
 */
#include "platform/wayland/SwayWindowHider.h"

namespace {
QByteArray opacityCommand(quint64 window, int opacity)
{
    return QStringLiteral("[id=%1] opacity %2").arg(window).arg(opacity).toUtf8();
}
} // namespace

SwayWindowHider::SwayWindowHider(const QString &socket)
    : m_commands(socket)
{
}

bool SwayWindowHider::hide(const QList<quint64> &windows)
{
    for (const quint64 window : windows) {
        // Already hidden windows are not asked for twice, and one whose command fails stays off
        // the list.
        if (!m_hidden.contains(window) && m_commands.run(opacityCommand(window, 0)))
            m_hidden.append(window);
    }
    return !m_hidden.isEmpty();
}

void SwayWindowHider::restore()
{
    for (const quint64 window : std::as_const(m_hidden))
        m_commands.run(opacityCommand(window, 1));
    m_hidden.clear();
}
