#include "platform/ProcessRunner.h"

#include "platform/ProcessTree.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {
// The child leads a process group of its own, so a stop reaches whatever it started too (a
// shell's pipeline, a helper left running in the background).
void signalGroup(pid_t group, int signal)
{
    if (group > 0)
        ::kill(-group, signal);
}

// Asks the child's group and everything it started to stop, and makes sure they do. What left
// the group (a new session, a daemon's double fork) is found in the child's tree, which keeps its
// orphans, and remembered with its session and group for the end of the run.
void stop(QProcess *process, const std::shared_ptr<ProcessTree> &tree)
{
    if (process->state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(process->processId());
    tree->track(group);
    signalGroup(group, SIGTERM);
    tree->signal(SIGTERM);
    QTimer::singleShot(ProcessRunner::killGrace, process, [process, group, tree] {
        if (process->state() == QProcess::NotRunning)
            return;
        tree->track(group);
        signalGroup(group, SIGKILL);
        tree->signal(SIGKILL);
    });
}

QString seconds(std::chrono::milliseconds limit)
{
    const auto ms = limit.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0, 'f', 1);
}

// Keeps what fits under the cap; the rest is dropped and the kept part says so once.
void keep(QByteArray &kept, bool &cut, const QByteArray &bytes)
{
    if (cut || bytes.isEmpty())
        return;
    const qsizetype room = ProcessRunner::outputLimit - kept.size();
    if (bytes.size() <= room) {
        kept += bytes;
        return;
    }
    kept += bytes.left(room);
    kept += ProcessRunner::outputCutNote;
    cut = true;
}
} // namespace

const QByteArray ProcessRunner::outputCutNote = QByteArrayLiteral("\n[output cut at 1 MB]");

const QStringList &ProcessRunner::secretVariables()
{
    static const QStringList names{QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("DEEPSEEK_API_KEY"),
                                   QStringLiteral("OPENAI_API_KEY"), QStringLiteral("OpenAIAPIKey")};
    return names;
}

bool ProcessRunner::isSecretVariable(const QString &name)
{
    return secretVariables().contains(name, Qt::CaseInsensitive);
}

namespace {
std::map<QString, QString> &withheld()
{
    static std::map<QString, QString> values;
    return values;
}
} // namespace

namespace {
// The environment the kernel gave this process stays where it was put, and any program of the
// same user reads it in /proc/<pid>/environ whatever unsetenv() did: the secrets' values there
// are overwritten with zero bytes.
void clearInitialEnvironment()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : line.mid(close + 2).trimmed().split(' ');
    // env_start and env_end are the 50th and 51st fields; the list starts at the 3rd.
    if (fields.size() < 49)
        return;
    char *const start = reinterpret_cast<char *>(quintptr(fields[47].toULongLong()));
    char *const end = reinterpret_cast<char *>(quintptr(fields[48].toULongLong()));
    if (!start || end <= start)
        return;
    for (char *entry = start; entry < end;) {
        const size_t length = ::strnlen(entry, size_t(end - entry));
        const QByteArray text = QByteArray::fromRawData(entry, qsizetype(length));
        const qsizetype equals = text.indexOf('=');
        if (equals > 0 && ProcessRunner::isSecretVariable(QString::fromLocal8Bit(text.left(equals))))
            std::memset(entry + equals + 1, 0, length - size_t(equals) - 1);
        entry += length + 1;
    }
}
} // namespace

void ProcessRunner::withholdSecretVariables()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (!isSecretVariable(name))
            continue;
        withheld()[name] = environment.value(name);
        qunsetenv(name.toLocal8Bit().constData());
    }
    clearInitialEnvironment();
}

std::optional<QString> ProcessRunner::secretVariable(const QString &name)
{
    if (const auto found = withheld().find(name); found != withheld().end())
        return found->second;
    const QByteArray value = qgetenv(name.toLocal8Bit().constData());
    if (value.isNull())
        return std::nullopt;
    return QString::fromLocal8Bit(value);
}

std::map<QString, QString> ProcessRunner::withheldSecretVariables()
{
    return withheld();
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
    for (const QString &name : environment.keys()) {
        if (isSecretVariable(name))
            environment.remove(name);
    }
    for (const auto &[name, value] : extra)
        environment.insert(name, value);
    return environment;
}

bool ProcessRunner::startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessEnvironment(childEnvironment());
    return process.startDetached();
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
    // The child keeps its orphans in its tree, where a stop finds them.
    process->setChildProcessModifier([] {
        ::setpgid(0, 0);
        ProcessTree::adoptOrphans();
    });
    if (!request.workingDirectory.isEmpty())
        process->setWorkingDirectory(request.workingDirectory);

    // Read as it arrives: a child that writes without end fills a cap, not our memory.
    bool outputCut = false;
    bool errorCut = false;
    QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(), [&, p = process.get()] {
        keep(result.standardOutput, outputCut, p->readAllStandardOutput());
    });
    QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(), [&, p = process.get()] {
        keep(result.standardError, errorCut, p->readAllStandardError());
    });

    bool timedOut = false;
    bool cancelled = false;
    const auto tree = std::make_shared<ProcessTree>();
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, process.get(), [&timedOut, p = process.get(), tree] {
        timedOut = true;
        stop(p, tree);
    });
    const std::weak_ptr<QProcess> weak = process;
    const int handler = request.cancel.onCancel([weak, tree] {
        if (const auto p = weak.lock())
            QMetaObject::invokeMethod(p.get(), [raw = p.get(), tree] { stop(raw, tree); }, Qt::QueuedConnection);
    });

    process->start();
    const pid_t group = pid_t(process->processId());
    if (process->state() != QProcess::NotRunning) {
        limit.start(request.timeLimit);
        // A cancel between the first check and the handler's registration found nothing to stop.
        if (request.cancel.isCancelled())
            stop(process.get(), tree);
    }
    while (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::stateChanged);
    limit.stop();
    if (handler)
        request.cancel.removeHandler(handler);
    cancelled = request.cancel.isCancelled() && !timedOut;
    // What the child started and left behind goes with it once it was told to stop.
    if (timedOut || cancelled) {
        signalGroup(group, SIGKILL);
        tree->signal(SIGKILL);
    }

    keep(result.standardOutput, outputCut, process->readAllStandardOutput());
    keep(result.standardError, errorCut, process->readAllStandardError());
    process->disconnect();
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
        // After a crash the process reports the number of the signal that ended it.
        result.signalNumber = process->exitCode();
    } else {
        result.ending = Ending::Exited;
        result.exitCode = process->exitCode();
    }
    co_return result;
}
