/*
 * Builds a temporary folder for a compositor, starts the compositor in it as the right user and
 * carries its `parlune` calls back to the test. The constructor checks tools, picks the user and
 * sets up folder and pipe; a subclass then writes its configuration and calls startCompositor(),
 * which waits for the file that readyCommand() leaves in the runtime folder. A failing step
 * records its reason in m_error, and isRunning() turns true only once a display is known. Commands
 * travel from the `bin/parlune` script through a named pipe to readCommands(), which needs a
 * running event loop.
 */
#include "support/PrivateWaylandDesktop.h"

#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

PrivateWaylandDesktop::PrivateWaylandDesktop(const QString &name, const QString &desktop, const QStringList &tools)
    : m_name(name)
    , m_desktop(desktop)
    , m_dir(QDir::tempPath() + QStringLiteral("/parlune-%1-XXXXXX").arg(name))
{
    for (const QString &tool : tools + QStringList{QStringLiteral("Xwayland"), QStringLiteral("xhost"), QStringLiteral("setpriv")}) {
        // The second search covers the system folders, which an ordinary user's PATH often leaves
        // out.
        if (QStandardPaths::findExecutable(tool).isEmpty()
            && QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty()) {
            m_error = QStringLiteral("missing ") + tool;
            return;
        }
    }
    // Under root the desktop belongs to the separate user; otherwise to whoever runs the test, and
    // no change of user is needed. The ids found here serve both the chown calls and setpriv.
    m_root = ::geteuid() == 0;
    const passwd *account = m_root ? ::getpwnam(user) : ::getpwuid(::geteuid());
    if (!account) {
        m_error = QStringLiteral("no user %1 to run %2 as (scripts/with-test-services.sh creates it)").arg(QString::fromLatin1(user), name);
        return;
    }
    m_uid = account->pw_uid;
    m_gid = account->pw_gid;

    // The compositor's own folder: its runtime folder and the `parlune` it starts, which hands its
    // arguments over through a pipe.
    const QDir dir(m_dir.path());
    dir.mkpath(QStringLiteral("run"));
    dir.mkpath(QStringLiteral("bin"));
    const QString commands = path(QStringLiteral("commands"));
    ::mkfifo(QFile::encodeName(commands).constData(), 0600);
    for (const QString &owned : {m_dir.path(), runtimeDir(), commands, path(QStringLiteral("bin"))}) {
        // Only root can give files away, so only then does a failure count. For any other user the
        // files already have the right owner.
        if (::chown(QFile::encodeName(owned).constData(), m_uid, m_gid) != 0 && m_root) {
            m_error = QStringLiteral("cannot hand %1 to %2").arg(owned, QString::fromLatin1(user));
            return;
        }
    }
    ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700);
    // `$*` joins the arguments into one line: `parlune toggle now` puts `toggle now` and a newline
    // into the pipe, the form readCommands() takes apart.
    if (!writeOwnFile(QStringLiteral("bin/parlune"), "#!/bin/sh\nprintf '%s\\n' \"$*\" > \"$PARLUNE_DESKTOP_COMMANDS\"\n", true))
        return;

    // Open for reading and writing, so the pipe never reports an end between two commands.
    m_commandsFd = ::open(QFile::encodeName(commands).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_commandsFd >= 0) {
        m_notifier = new QSocketNotifier(m_commandsFd, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { readCommands(); });
    }
}

PrivateWaylandDesktop::~PrivateWaylandDesktop()
{
    // The notifier watches the descriptor, so it has to go before the descriptor is closed.
    delete m_notifier;
    if (m_commandsFd >= 0)
        ::close(m_commandsFd);
    if (m_compositor)
        stop(*m_compositor);
}

QString PrivateWaylandDesktop::path(const QString &relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

bool PrivateWaylandDesktop::writeOwnFile(const QString &relative, const QByteArray &content, bool executable)
{
    QFile file(path(relative));
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (executable)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // A short write counts as a failure too, so the compositor is not started on half a
    // configuration.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    file.close();
    if (!written || !file.setPermissions(permissions)
        || (::chown(QFile::encodeName(file.fileName()).constData(), m_uid, m_gid) != 0 && m_root)) {
        m_error = QStringLiteral("cannot write %1 for %2").arg(file.fileName(), QString::fromLatin1(user));
        return false;
    }
    return true;
}

// Prints the display into a temporary name and then renames it. The rename happens in one step, so
// startCompositor(), which polls for the final name, cannot find the file while it is still empty.
// The command relies on DISPLAY and XDG_RUNTIME_DIR being set where the compositor runs it.
QString PrivateWaylandDesktop::readyCommand()
{
    // Xwayland takes its clients from this user alone; the test's programs may run as root.
    return QStringLiteral("xhost +si:localuser:root >/dev/null 2>&1; echo \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/display.tmp\"; "
                          "mv \"$XDG_RUNTIME_DIR/display.tmp\" \"$XDG_RUNTIME_DIR/display\"");
}

QProcessEnvironment PrivateWaylandDesktop::userEnvironment() const
{
    // Starts from an empty environment, so none of the test's own variables, its display among
    // them, reach the compositor. `bin` leads the PATH so that `parlune` resolves to the script
    // there.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QStringLiteral(":/usr/local/bin:/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("PARLUNE_DESKTOP_COMMANDS"), path(QStringLiteral("commands")));
    return env;
}

std::unique_ptr<QProcess> PrivateWaylandDesktop::startAsUser(const QString &program, const QStringList &arguments,
                                                            const QProcessEnvironment &environment, const QString &logName,
                                                            bool desktopUser) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    if (!logName.isEmpty()) {
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(path(logName + QStringLiteral(".log")));
        // Standard output opens the log first and empties it; appending here keeps the errors from
        // overwriting that output.
        process->setStandardErrorFile(path(logName + QStringLiteral(".log")), QIODevice::Append);
    }
    // setpriv switches the ids and drops root's supplementary groups, then replaces itself with
    // the program, so the process id the caller sees is the program's own.
    if (m_root && desktopUser) {
        process->start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                                                              QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
                                                      + arguments);
    } else {
        process->start(program, arguments);
    }
    return process;
}

void PrivateWaylandDesktop::startCompositor(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                                            const QString &socket)
{
    // Held in the member before the wait, so the destructor stops the compositor even when the
    // desktop does not come up.
    m_compositor = startAsUser(program, arguments, environment, m_name);
    // Xwayland comes up last; the line the ready command writes says the desktop is whole. A
    // loaded machine takes its time.
    const QString displayFile = QDir(runtimeDir()).filePath(QStringLiteral("display"));
    // Waiting also ends when the compositor exits, which spares a failed start the full 60
    // seconds. `up` alone therefore proves nothing; opening the file below tells the two cases
    // apart.
    const bool up = EventLoop::runUntil([&] { return QFile::exists(displayFile) || m_compositor->state() == QProcess::NotRunning; }, 60000);
    QFile file(displayFile);
    if (!up || !file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("%1 did not come up: %2").arg(m_name, logTail(m_name));
        return;
    }
    m_waylandDisplay = QDir(runtimeDir()).filePath(socket);
    // The file holds the display and echo's newline, so ":1\n" becomes ":1". Setting it is what
    // makes isRunning() true.
    m_display = QString::fromLocal8Bit(file.readAll()).trimmed();
}

QString PrivateWaylandDesktop::log(const QString &logName) const
{
    QFile file(path(logName + QStringLiteral(".log")));
    file.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(file.readAll());
}

QString PrivateWaylandDesktop::logTail(const QString &logName) const
{
    return log(logName).right(2000);
}

// Asks first and kills after 5 seconds; the last wait collects the killed process. A process that
// has already ended is left alone.
void PrivateWaylandDesktop::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
}

void PrivateWaylandDesktop::addTo(QProcessEnvironment &environment) const
{
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), m_desktop);
    // The app picks its own window system platform on a Wayland session.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
}

void PrivateWaylandDesktop::readCommands()
{
    char buffer[4096];
    ssize_t got;
    // Drains the pipe until read() returns -1 for lack of data. This depends on O_NONBLOCK: the
    // descriptor is itself open for writing, so a blocking read would wait instead of reporting an
    // end.
    while ((got = ::read(m_commandsFd, buffer, sizeof buffer)) > 0)
        m_pending.append(buffer, got);
    qsizetype newline;
    // One read may bring several lines or part of one. After "show\nhi" the callback gets `show`,
    // and "hi" stays in m_pending until its newline arrives.
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(m_pending.left(newline));
        // Taken out before the callback runs, so a callback that spins the event loop and gets
        // back in here does not see the same line again.
        m_pending.remove(0, newline + 1);
        if (onParlune)
            onParlune(line.split(u' ', Qt::SkipEmptyParts));
    }
}
