/*
 * Writes a sway configuration into the folder the base class prepared, starts sway on it and waits
 * there until the desktop is up. The constructor stops at the first step that fails, leaving the
 * reason in error(). Later calls find sway's socket by its file name and drive it with swaymsg.
 */
#include "support/PrivateSway.h"

#include <QDir>

PrivateSway::PrivateSway(const QStringList &configLines, bool debugLog)
    : PrivateWaylandDesktop(QStringLiteral("sway"), QStringLiteral("sway"), {QStringLiteral("sway")})
{
    if (!prepared())
        return;
    QStringList config{QStringLiteral("xwayland force"), QStringLiteral("output HEADLESS-1 resolution 1280x800")};
    // The ready command has double quotes but no single ones, so it can stand between single
    // quotes here.
    config << QStringLiteral("exec sh -c '%1'").arg(readyCommand());
    config << configLines;
    if (!writeOwnFile(QStringLiteral("config"), config.join(u'\n').toUtf8() + '\n'))
        return;
    QProcessEnvironment env = userEnvironment();
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    QStringList arguments{QStringLiteral("-c"), path(QStringLiteral("config"))};
    if (debugLog)
        arguments << QStringLiteral("-d");
    startCompositor(QStringLiteral("sway"), arguments, env, QStringLiteral("wayland-1"));
}

void PrivateSway::addTo(QProcessEnvironment &environment) const
{
    PrivateWaylandDesktop::addTo(environment);
    environment.insert(QStringLiteral("SWAYSOCK"), commandSocket());
}

QString PrivateSway::commandSocket() const
{
    const QDir run(runtimeDir());
    // Sockets are listed only under QDir::System; a plain file filter would miss a name such as
    // `sway-ipc.1000.4242.sock`.
    const QStringList sockets = run.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    return sockets.isEmpty() ? QString() : run.filePath(sockets.first());
}

bool PrivateSway::command(const QStringList &arguments) const
{
    const QString socket = commandSocket();
    if (socket.isEmpty())
        return false;
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), socket} + arguments);
    // A swaymsg that could not start also makes waitForFinished() return false.
    return swaymsg.waitForFinished(10000) && swaymsg.exitStatus() == QProcess::NormalExit && swaymsg.exitCode() == 0;
}
