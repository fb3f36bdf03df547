#include "support/PrivateSway.h"

PrivateSway::PrivateSway(const QStringList &configLines)
    : PrivateWaylandDesktop(QStringLiteral("sway"), QStringLiteral("sway"), {QStringLiteral("sway")})
{
    if (!prepared())
        return;
    QStringList config{QStringLiteral("xwayland force"), QStringLiteral("output HEADLESS-1 resolution 1280x800")};
    config << QStringLiteral("exec sh -c '%1'").arg(readyCommand());
    config << configLines;
    if (!writeOwnFile(QStringLiteral("config"), config.join(u'\n').toUtf8() + '\n'))
        return;
    QProcessEnvironment env = userEnvironment();
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    startCompositor(QStringLiteral("sway"), {QStringLiteral("-c"), path(QStringLiteral("config"))}, env, QStringLiteral("wayland-1"));
}
