#include "support/PrivateSway.h"

#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}
} // namespace

PrivateSway::PrivateSway(const QStringList &configLines)
    : m_dir(QDir::tempPath() + QStringLiteral("/parlune-sway-XXXXXX"))
{
    for (const char *tool : {"sway", "Xwayland", "xhost", "setpriv"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromUtf8(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty()) {
            m_error = QStringLiteral("missing ") + QString::fromUtf8(tool);
            return;
        }
    }
    const bool root = ::geteuid() == 0;
    const passwd *account = root ? ::getpwnam(user) : ::getpwuid(::geteuid());
    if (!account) {
        m_error = QStringLiteral("no user %1 to run sway as (scripts/with-test-services.sh creates it)").arg(QString::fromLatin1(user));
        return;
    }
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;

    // The compositor's own folder: its runtime folder, its configuration, and the `parlune` it
    // starts, which hands its arguments over through a pipe.
    const QDir dir(m_dir.path());
    dir.mkpath(QStringLiteral("run"));
    dir.mkpath(QStringLiteral("bin"));
    const QString run = dir.filePath(QStringLiteral("run"));
    const QString commands = dir.filePath(QStringLiteral("commands"));
    ::mkfifo(QFile::encodeName(commands).constData(), 0600);
    writeFile(dir.filePath(QStringLiteral("bin/parlune")), "#!/bin/sh\nprintf '%s\\n' \"$*\" > \"$PARLUNE_SWAY_COMMANDS\"\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                  | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    QStringList config{QStringLiteral("xwayland force"), QStringLiteral("output HEADLESS-1 resolution 1280x800")};
    // Xwayland takes its clients from this user alone; the test's programs may run as root.
    const QString ready = QStringLiteral("xhost +si:localuser:root >/dev/null 2>&1; echo \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/display.tmp\"; "
                                         "mv \"$XDG_RUNTIME_DIR/display.tmp\" \"$XDG_RUNTIME_DIR/display\"");
    config << QStringLiteral("exec sh -c '%1'").arg(ready);
    config << configLines;
    writeFile(dir.filePath(QStringLiteral("config")), config.join(u'\n').toUtf8() + '\n',
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    for (const QString &path : {m_dir.path(), run, commands, dir.filePath(QStringLiteral("bin")), dir.filePath(QStringLiteral("bin/parlune")),
                                dir.filePath(QStringLiteral("config"))}) {
        if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0 && root) {
            m_error = QStringLiteral("cannot hand %1 to %2").arg(path, QString::fromLatin1(user));
            return;
        }
    }
    ::chmod(QFile::encodeName(run).constData(), 0700);

    // Open for reading and writing, so the pipe never reports an end between two bindings.
    m_commandsFd = ::open(QFile::encodeName(commands).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_commandsFd >= 0) {
        m_notifier = new QSocketNotifier(m_commandsFd, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { readCommands(); });
    }

    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/local/bin:/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.insert(QStringLiteral("PARLUNE_SWAY_COMMANDS"), commands);
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    m_sway = std::make_unique<QProcess>();
    m_sway->setProcessEnvironment(env);
    m_sway->setStandardInputFile(QProcess::nullDevice());
    m_sway->setStandardOutputFile(dir.filePath(QStringLiteral("sway.log")));
    m_sway->setStandardErrorFile(dir.filePath(QStringLiteral("sway.log")), QIODevice::Append);
    const QStringList sway{QStringLiteral("sway"), QStringLiteral("-c"), dir.filePath(QStringLiteral("config"))};
    if (root) {
        m_sway->start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                                                            QStringLiteral("--clear-groups"), QStringLiteral("--")}
                                                     + sway);
    } else {
        m_sway->start(sway.first(), sway.mid(1));
    }
    // Xwayland comes up last; the line it writes says the desktop is whole. A loaded machine
    // takes its time.
    const QString displayFile = QDir(run).filePath(QStringLiteral("display"));
    const bool up = EventLoop::runUntil([&] { return QFile::exists(displayFile) || m_sway->state() == QProcess::NotRunning; }, 60000);
    QFile file(displayFile);
    if (!up || !file.open(QIODevice::ReadOnly)) {
        QFile log(dir.filePath(QStringLiteral("sway.log")));
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("sway did not come up: ") + QString::fromLocal8Bit(log.readAll().right(2000));
        return;
    }
    m_waylandDisplay = QDir(run).filePath(QStringLiteral("wayland-1"));
    m_display = QString::fromLocal8Bit(file.readAll()).trimmed();
}

PrivateSway::~PrivateSway()
{
    delete m_notifier;
    if (m_commandsFd >= 0)
        ::close(m_commandsFd);
    if (m_sway && m_sway->state() != QProcess::NotRunning) {
        m_sway->terminate();
        if (!m_sway->waitForFinished(5000))
            m_sway->kill();
        m_sway->waitForFinished(2000);
    }
}

void PrivateSway::addTo(QProcessEnvironment &environment) const
{
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    // The app picks its own window system platform on a Wayland session.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
}

void PrivateSway::readCommands()
{
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(m_commandsFd, buffer, sizeof buffer)) > 0)
        m_pending.append(buffer, got);
    qsizetype newline;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(m_pending.left(newline));
        m_pending.remove(0, newline + 1);
        if (onParlune)
            onParlune(line.split(u' ', Qt::SkipEmptyParts));
    }
}
