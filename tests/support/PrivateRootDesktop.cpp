/*
 * Starts a GNOME or Plasma session through shell scripts run as root, and runs programs inside or
 * beside it. The constructor checks the root, starts the session and reads the variables it wrote
 * to client.env. These variables are then handed to host programs by addTo() and to programs in
 * the root by startInRoot(). A failing step sets an error and returns early, so the order of the
 * constructor's steps matters. The destructor stops the session.
 */
#include "support/PrivateRootDesktop.h"

#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>

#include <unistd.h>

namespace {
QString scriptDir()
{
    return qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/tests/support/desktop-root");
}

// Runs a host program as root to its end; its exit code (-1 when it did not end in time).
int runHost(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment, QString *output, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Errors and normal output arrive in one stream, so a failure message built from the output
    // holds both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A program that cannot be started gives -1 and leaves the output as it was.
    if (!process.waitForStarted(5000))
        return -1;
    // Waiting through EventLoop takes the caller's own time limit, from 30 seconds for a check to
    // 240 for a session start.
    const bool ended = EventLoop::runUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(2000);
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    // A crash gives -1 too, so callers comparing with 0 treat a crash, a timeout and an error code
    // alike.
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
} // namespace

QString PrivateRootDesktop::rootPath()
{
    const QString root = qEnvironmentVariable("PARLUNE_DESKTOP_ROOT");
    return root.isEmpty() ? QStringLiteral("/var/lib/parlune-desktops/trixie") : root;
}

PrivateRootDesktop::PrivateRootDesktop(Kind kind, const QString &kwinKeys)
    : PrivateWaylandDesktop(kind == Kind::Gnome ? QStringLiteral("gnome") : QStringLiteral("plasma"),
                            kind == Kind::Gnome ? QStringLiteral("GNOME") : QStringLiteral("KDE"),
                            {QStringLiteral("chroot"), QStringLiteral("flock"), QStringLiteral("mount"), QStringLiteral("pulseaudio")})
    , m_kind(kind)
{
    if (!prepared())
        return;
    if (::geteuid() != 0) {
        m_error = QStringLiteral("GNOME 48 and Plasma 6 run from a desktop root, which only root can enter (chroot, bind mounts)");
        return;
    }
    QString why;
    if (runHost(scriptDir() + QStringLiteral("/make-root.sh"), {QStringLiteral("check")}, QProcessEnvironment::systemEnvironment(), &why, 30000)
        != 0) {
        m_error = why.trimmed();
        return;
    }
    // KWin lets a program use its fake input when a desktop entry names the interface and its Exec
    // is the program as KWin finds it, inside the root: a copy in the session's folder is both.
    if (kind == Kind::Plasma && !kwinKeys.isEmpty()) {
        QFile binary(kwinKeys);
        if (!binary.open(QIODevice::ReadOnly) || !writeOwnFile(QStringLiteral("kwin-keys"), binary.readAll(), true))
            return;
        m_kwinKeys = path(QStringLiteral("kwin-keys"));
    }
    QString output;
    // Set before the script runs, so that the destructor also runs the stop script after a start
    // that failed or timed out halfway.
    m_started = true;
    // Twenty seconds on a quiet machine; a loaded one takes much longer.
    if (runSessionScript({QStringLiteral("start"), kind == Kind::Gnome ? QStringLiteral("gnome") : QStringLiteral("plasma")}, &output, 240000) != 0) {
        m_error = QStringLiteral("the %1 session did not come up: %2").arg(kind == Kind::Gnome ? QStringLiteral("GNOME") : QStringLiteral("Plasma"),
                                                                          output.trimmed().right(1500));
        return;
    }
    QFile variables(path(QStringLiteral("client.env")));
    if (!variables.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("the desktop session wrote no variables");
        return;
    }
    for (const QByteArray &line : variables.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Only the first equals sign splits a line: DBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus
        // gives the value unix:path=/run/bus. Empty lines (index -1) and lines without a name
        // (index 0) are skipped.
        if (equals > 0)
            m_variables.insert(QString::fromLocal8Bit(line.left(equals)), QString::fromLocal8Bit(line.mid(equals + 1)));
    }
    // The base class learns the displays only now, because the session chooses them and they are
    // not known before client.env is read.
    setDisplays(m_variables.value(QStringLiteral("DISPLAY")), m_variables.value(QStringLiteral("WAYLAND_DISPLAY")));
}

PrivateRootDesktop::~PrivateRootDesktop()
{
    // Nothing is stopped when the constructor returned before trying to start a session.
    if (m_started)
        runSessionScript({QStringLiteral("stop")}, nullptr, 60000);
}

int PrivateRootDesktop::runSessionScript(const QStringList &arguments, QString *output, int timeoutMs) const
{
    // The script gets its settings through the environment: the root, the session's folder, the
    // desktop's user and, when there is a copy, the keyboard program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ROOT"), rootPath());
    env.insert(QStringLiteral("STATE"), path(QString()));
    env.insert(QStringLiteral("DESK_USER"), QString::fromLatin1(user));
    if (!m_kwinKeys.isEmpty())
        env.insert(QStringLiteral("KWIN_KEYS"), m_kwinKeys);
    return runHost(scriptDir() + QStringLiteral("/session.sh"), arguments, env, output, timeoutMs);
}

void PrivateRootDesktop::addTo(QProcessEnvironment &environment) const
{
    // The base class goes first, so the session's own variables replace its values where both set
    // the same name.
    PrivateWaylandDesktop::addTo(environment);
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        environment.insert(it.key(), it.value());
}

bool PrivateRootDesktop::installAppEntry(const QString &binary) const
{
    const QString folder = QFileInfo(binary).absolutePath();
    // The absolute folder already begins with a slash, so /src/build under the default root
    // becomes /var/lib/parlune-desktops/trixie/src/build.
    const QString inRoot = rootPath() + folder;
    // A mount kept from an earlier run may show a folder since removed (a checkout made again at
    // the same path): the entry's program is then missing inside the root, and the portal, finding
    // no program, knows no entry. Such a mount is replaced.
    const QString share = QStringLiteral(
        "mkdir -p \"$1\" && { [ \"$(stat -c %d:%i \"$0\")\" = \"$(stat -c %d:%i \"$1\")\" ] || {"
        " { ! mountpoint -q \"$1\" || umount -l \"$1\"; } && mount --bind \"$0\" \"$1\" && mount -o remount,bind,ro \"$1\"; }; }");
    QString output;
    // With sh -c, the first argument after the script is $0 and the next $1: here the host folder
    // and its place in the root. The lock lets one process at a time check and mount, as tests may
    // share the root.
    if (runHost(QStringLiteral("flock"), {rootPath() + QStringLiteral("/.parlune-mounts.lock"), QStringLiteral("sh"), QStringLiteral("-c"), share, folder, inRoot},
                QProcessEnvironment::systemEnvironment(), &output, 30000)
        != 0) {
        std::cerr << "cannot show " << folder.toStdString() << " inside the desktop root: " << output.toStdString() << std::endl;
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), desktopHome());
    // An inherited XDG_DATA_HOME would take precedence over the HOME set above and lead away from
    // the desktop user's home.
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    // The install runs as root, so the files it makes are then given to the desktop's user. The
    // chown is skipped when the install fails.
    if (runHost(qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/scripts/install-desktop-entry.sh"), {binary}, env, &output, 30000) != 0
        || runHost(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid()).arg(gid()), desktopHome() + QStringLiteral("/.local")},
                   env, &output, 30000)
            != 0) {
        std::cerr << "the menu entry was not installed: " << output.toStdString() << std::endl;
        return false;
    }
    // KWin finds a program's entry through the service cache, built when the session started.
    if (m_kind == Kind::Plasma)
        runInRoot({QStringLiteral("kbuildsycoca6")}, nullptr, 60000);
    return true;
}

std::unique_ptr<QProcess> PrivateRootDesktop::startInRoot(const QStringList &command, const QString &logName,
                                                          const QMap<QString, QString> &extra) const
{
    // env -i starts from an empty environment, so nothing of the test's own leaks into the
    // session. Later assignments win: a name in the extra map replaces the session's value, which
    // replaces the defaults here.
    QStringList arguments{QStringLiteral("--userspec=%1:%2").arg(uid()).arg(gid()), rootPath(), QStringLiteral("env"), QStringLiteral("-i"),
                          QStringLiteral("HOME=") + desktopHome(), QStringLiteral("USER=%1").arg(QString::fromLatin1(user)),
                          QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"), QStringLiteral("LANG=C.UTF-8")};
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        arguments << it.key() + u'=' + it.value();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        arguments << it.key() + u'=' + it.value();
    auto process = std::make_unique<QProcess>();
    // Without a log name the streams stay pipes, which runInRoot() reads and the keyboard needs
    // for its commands. With one, output truncates the log and errors are appended to the same
    // file.
    if (!logName.isEmpty()) {
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(path(logName + QStringLiteral(".log")));
        process->setStandardErrorFile(path(logName + QStringLiteral(".log")), QIODevice::Append);
    }
    // Returns without waiting for the start; the caller owns the process and must check that it
    // came up.
    process->start(QStringLiteral("chroot"), arguments + command);
    return process;
}

int PrivateRootDesktop::runInRoot(const QStringList &command, QString *output, int timeoutMs) const
{
    std::unique_ptr<QProcess> process = startInRoot(command, QString());
    if (!process->waitForStarted(5000))
        return -1;
    const bool ended = EventLoop::runUntil([&] { return process->state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        process->kill();
        process->waitForFinished(2000);
    }
    // Only standard output is handed back; what the command writes to standard error is not in it.
    if (output)
        *output = QString::fromUtf8(process->readAllStandardOutput());
    return ended && process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

std::unique_ptr<QProcess> PrivateRootDesktop::startKeyboard() const
{
    // GNOME's keyboard is a Python script run inside the root, Plasma's is the copied program run
    // on the host as the desktop's user. Neither gets a log name, so both keep their pipes.
    if (m_kind == Kind::Gnome)
        return startInRoot({QStringLiteral("python3"), path(QStringLiteral("tools/mutter-keys.py"))}, QString());
    QProcessEnvironment env = userEnvironment();
    addTo(env);
    // Set after addTo(), so that a platform named by the session cannot replace it.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return startAsUser(m_kwinKeys, {}, env, QString());
}
