#pragma once

#include "support/ChildProcess.h"
#include "support/EventLoop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcessEnvironment>

// Starts the accessibility bus's launcher in `launcher` on the session bus `connection` leads to
// (named in `environment`); true once it answers there. Programs started after it appear on it.
inline bool startAccessibilityBus(ChildProcess &launcher, const QDBusConnection &connection,
                                  const QProcessEnvironment &environment)
{
    launcher.process.setProcessEnvironment(environment);
    launcher.process.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    return EventLoop::runUntil(
        [&] { return connection.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }, 10000);
}
