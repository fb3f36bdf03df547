#pragma once

#include "platform/wayland/SwayCommands.h"

#include <QList>
#include <QString>

// sway draws an Xwayland window whatever shape or opacity it is given on the X side: our windows
// are taken out of a screenshot by the compositor itself, at opacity 0, and put back at full
// opacity (which they have whenever they show).
class SwayWindowHider
{
public:
    // `socket` is the compositor's command socket.
    explicit SwayWindowHider(const QString &socket);

    // Hides the X windows; whether the compositor hid any of them.
    bool hide(const QList<quint64> &windows);
    void restore();

private:
    SwayCommands m_commands;
    QList<quint64> m_hidden;
};
