#pragma once

#include "support/EventLoop.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

// A helper process that is ended (politely, then not) when the test lets go of it.
class ChildProcess
{
public:
    QProcess process;
    // True once the process has ended, whether now or already while the event loop ran
    // (QProcess::waitForFinished answers false for a process that has already finished).
    bool finished(int timeoutMs = 5000)
    {
        return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
    }
    ~ChildProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(1000);
        }
    }
};

// Runs a tool to its end on the event loop (the clipboard we own must stay answerable
// meanwhile); true when it exited with 0 in time.
inline bool runTool(const QString &program, const QStringList &arguments, int timeoutMs = 30000)
{
    QProcess process;
    process.start(program, arguments);
    if (!EventLoop::runUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Starts a session bus of the test's own in `bus`, so that names it owns are never another test's;
// its address, or empty when it did not start. Inside the test services it is their plain desktop
// bus, which gives a service longer to start.
inline QString startPrivateSessionBus(ChildProcess &bus, int timeoutMs = 10000)
{
    const QString services = qEnvironmentVariable("PARLUNE_TEST_BUS_CONFIG");
    const QString desktop = services.isEmpty() ? QString() : QFileInfo(services).dir().filePath(QStringLiteral("desktop-session.conf"));
    const QString config = QFileInfo::exists(desktop) ? QStringLiteral("--config-file=") + desktop : QStringLiteral("--session");
    bus.process.start(QStringLiteral("dbus-daemon"), {config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.process.waitForStarted(timeoutMs)
        || !EventLoop::runUntil([&] { return bus.process.canReadLine() || bus.process.state() == QProcess::NotRunning; }, timeoutMs))
        return {};
    return QString::fromLatin1(bus.process.readLine().trimmed());
}
