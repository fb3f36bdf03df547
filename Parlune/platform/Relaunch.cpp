#include "platform/Relaunch.h"

#include "platform/Log.h"
#include "platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cerrno>
#include <csignal>

PARLUNE_LOGGING_CATEGORY(lcRelaunch, "Relaunch")

namespace {
// A process that has exited but not yet been reaped by its parent counts as gone.
bool processExists(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'Z';
}
} // namespace

bool Relaunch::start()
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(QCoreApplication::arguments().mid(1));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(predecessorVariable, QString::number(QCoreApplication::applicationPid()));
    // The new instance reads the developer keys the user set, which this one keeps out of its
    // environment.
    for (const auto &[name, value] : ProcessRunner::withheldSecretVariables())
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        Log::warning(lcRelaunch(), QStringLiteral("Brenvoll: relaunch failed to start ") + process.program());
        return false;
    }
    QCoreApplication::quit();
    return true;
}

bool Relaunch::waitForPredecessor(int timeoutMs)
{
    bool ok = false;
    const qint64 pid = qEnvironmentVariable(qPrintable(predecessorVariable)).toLongLong(&ok);
    qunsetenv(qPrintable(predecessorVariable));
    if (!ok || pid <= 0)
        return true;
    QDeadlineTimer deadline(timeoutMs);
    while (processExists(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}
