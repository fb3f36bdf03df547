/*
 * Runs a PulseAudio process in a temporary folder and steers it with pactl. The server and each
 * pactl call get the same environment, whose PULSE_SERVER names the socket in that folder. start()
 * waits until the server answers, makes the null sink the default and then loads the microphone,
 * which needs that sink's monitor. The module number kept from loading is what removeMicrophone()
 * later unloads.
 */
#include "support/PrivateSoundServer.h"

#include "support/EventLoop.h"

#include <QDir>
#include <QFile>

PrivateSoundServer::PrivateSoundServer()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
}

PrivateSoundServer::~PrivateSoundServer()
{
    // Asks the server to end first and kills it only after three seconds, before the temporary
    // folder goes away.
    if (isRunning()) {
        m_server->terminate();
        if (!m_server->waitForFinished(3000))
            m_server->kill();
        m_server->waitForFinished(1000);
    }
}

QProcessEnvironment PrivateSoundServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    // The desktop's own sound server holds its name on the session bus; this one stays off it.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    // Without a display, the server and pactl do not reach for the desktop's X server.
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

QString PrivateSoundServer::address() const
{
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native"));
}

bool PrivateSoundServer::start()
{
    if (isRunning())
        return true;
    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(environment());
    // Both streams append, so the log keeps the output from before a kill() when the server is
    // started again.
    m_server->setStandardOutputFile(m_dir.filePath(QStringLiteral("pulse.log")), QIODevice::Append);
    m_server->setStandardErrorFile(m_dir.filePath(QStringLiteral("pulse.log")), QIODevice::Append);
    // The -n option skips the default configuration, so the modules given here are the ones loaded
    // at the start. The socket path must match address(), or pactl would not find the server.
    m_server->start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm"),
                     QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + m_dir.filePath(QStringLiteral("native")),
                     QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=private_null sink_properties=device.description=PrivateNull")});
    if (!m_server->waitForStarted(10000))
        return false;
    // The wait also ends when the server dies, rather than lasting the full 20 seconds; the second
    // check then tells a dead server from one that answers.
    if (!EventLoop::runUntil([&] { return pactl({QStringLiteral("info")}) == 0 || !isRunning(); }, 20000) || !isRunning())
        return false;
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("private_null")});
    return addMicrophone();
}

void PrivateSoundServer::kill()
{
    if (!isRunning())
        return;
    m_server->kill();
    m_server->waitForFinished(5000);
    // The number belonged to the killed server and means nothing to the next one, so
    // removeMicrophone() returns false until a microphone is loaded again.
    m_microphoneModule.clear();
}

bool PrivateSoundServer::isRunning() const
{
    return m_server && m_server->state() != QProcess::NotRunning;
}

bool PrivateSoundServer::addMicrophone()
{
    QString module;
    // Qt lists no monitor sources: the microphone is a plain source remapped from the monitor.
    if (pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=private_null.monitor"),
               QStringLiteral("source_name=private_mic"), QStringLiteral("source_properties=device.description=PrivateMic")},
              &module)
        != 0)
        return false;
    // pactl prints the new module's number and a newline; "7\n" is kept as "7", ready to be an
    // argument of unload-module.
    m_microphoneModule = module.trimmed();
    return pactl({QStringLiteral("set-default-source"), QStringLiteral("private_mic")}) == 0;
}

bool PrivateSoundServer::removeMicrophone()
{
    if (m_microphoneModule.isEmpty())
        return false;
    const bool removed = pactl({QStringLiteral("unload-module"), m_microphoneModule}) == 0;
    // Forgotten even when unloading failed, so a second call returns false without asking the
    // server.
    m_microphoneModule.clear();
    return removed;
}

QString PrivateSoundServer::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("pulse.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int PrivateSoundServer::pactl(const QStringList &arguments, QString *output) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("pactl"), arguments);
    // False both on a timeout and when pactl could not be started; either way the result is -1 and
    // the output is left untouched.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
