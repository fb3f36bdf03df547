#include "platform/ProcessRunner.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {
// Asks the child to stop, and makes sure it does.
void stop(QProcess *process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    QTimer::singleShot(ProcessRunner::killGrace, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

QString seconds(std::chrono::milliseconds limit)
{
    const auto ms = limit.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0, 'f', 1);
}
} // namespace

const QStringList &ProcessRunner::secretVariables()
{
    static const QStringList names{QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("DEEPSEEK_API_KEY"),
                                   QStringLiteral("OPENAI_API_KEY")};
    return names;
}

QString ProcessRunner::locate(const QString &program, const QString &fixedPath)
{
    if (!fixedPath.isEmpty()) {
        const QFileInfo fixed(fixedPath);
        if (fixed.isFile() && fixed.isExecutable())
            return fixed.absoluteFilePath();
    }
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo path(program);
        return path.isFile() && path.isExecutable() ? path.absoluteFilePath() : QString();
    }
    return program.isEmpty() ? QString() : QStandardPaths::findExecutable(program);
}

QProcessEnvironment ProcessRunner::childEnvironment(const std::map<QString, QString> &extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : secretVariables())
        environment.remove(name);
    for (const auto &[name, value] : extra)
        environment.insert(name, value);
    return environment;
}

QCoro::Task<ProcessRunner::Result> ProcessRunner::run(Request request)
{
    Result result;
    const QString name = QFileInfo(request.program).fileName();
    const QString executable = locate(request.program, request.fixedPath);
    if (executable.isEmpty()) {
        result.error = (name.isEmpty() ? QStringLiteral("program") : name) + QStringLiteral(" not found");
        co_return result;
    }
    if (request.cancel.isCancelled()) {
        result.ending = Ending::Cancelled;
        result.error = name + QStringLiteral(" was cancelled");
        co_return result;
    }

    // Deleted through the event loop: the cancellation handler may hold the last reference on
    // another thread.
    std::shared_ptr<QProcess> process(new QProcess, [](QProcess *p) { p->deleteLater(); });
    process->setProgram(executable);
    process->setArguments(request.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessEnvironment(childEnvironment(request.environment));
    if (!request.workingDirectory.isEmpty())
        process->setWorkingDirectory(request.workingDirectory);

    bool timedOut = false;
    bool cancelled = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, process.get(), [&timedOut, p = process.get()] {
        timedOut = true;
        stop(p);
    });
    const std::weak_ptr<QProcess> weak = process;
    const int handler = request.cancel.onCancel([weak] {
        if (const auto p = weak.lock())
            QMetaObject::invokeMethod(p.get(), [raw = p.get()] { stop(raw); }, Qt::QueuedConnection);
    });

    process->start();
    if (process->state() != QProcess::NotRunning) {
        limit.start(request.timeLimit);
        // A cancel between the first check and the handler's registration found nothing to stop.
        if (request.cancel.isCancelled())
            stop(process.get());
    }
    while (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::stateChanged);
    limit.stop();
    if (handler)
        request.cancel.removeHandler(handler);
    cancelled = request.cancel.isCancelled() && !timedOut;

    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    if (process->error() == QProcess::FailedToStart) {
        result.error = name + QStringLiteral(" could not be started: ") + process->errorString();
    } else if (timedOut) {
        result.ending = Ending::TimedOut;
        result.error = name + QStringLiteral(" did not finish within ") + seconds(request.timeLimit)
            + QStringLiteral(" s and was stopped");
    } else if (cancelled && process->exitStatus() == QProcess::CrashExit) {
        result.ending = Ending::Cancelled;
        result.error = name + QStringLiteral(" was cancelled");
    } else if (process->exitStatus() == QProcess::CrashExit) {
        result.ending = Ending::Crashed;
        result.error = name + QStringLiteral(" crashed");
    } else {
        result.ending = Ending::Exited;
        result.exitCode = process->exitCode();
    }
    co_return result;
}
