#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <functional>
#include <memory>

class QSocketNotifier;

// A headless Wayland compositor of a test's own, with Xwayland, as a Wayland user's desktop.
// Compositors refuse to run as root or need a user of their own: under root the compositor runs
// as the unprivileged user `parlune-desktop`, which scripts/with-test-services.sh creates.
//
// The programs the compositor starts run as that user, who cannot reach a root test's sockets:
// `parlune` on the compositor's PATH hands its arguments to the test (onParlune), which runs the
// real one on the same desktop.
class PrivateWaylandDesktop
{
public:
    virtual ~PrivateWaylandDesktop();
    PrivateWaylandDesktop(const PrivateWaylandDesktop &) = delete;
    PrivateWaylandDesktop &operator=(const PrivateWaylandDesktop &) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    QString error() const { return m_error; }
    QString display() const { return m_display; }              // Xwayland's ":N"
    QString waylandDisplay() const { return m_waylandDisplay; } // the socket's absolute path

    // Puts this desktop into a child's environment: Xwayland, the Wayland socket, the session type.
    virtual void addTo(QProcessEnvironment &environment) const;

    // The compositor's process; 0 while none runs.
    qint64 compositorPid() const { return m_compositor ? m_compositor->processId() : 0; }

    // The desktop's unprivileged user, who runs its programs.
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // What a program of the desktop wrote to its log so far (the compositor's is its name's).
    QString log(const QString &logName) const;

    // The arguments of each `parlune` the compositor ran.
    std::function<void(const QStringList &arguments)> onParlune;

    static constexpr const char *user = "parlune-desktop";

protected:
    // Prepares the compositor's folder (its runtime folder, `bin/parlune`), after checking that
    // `tools` are installed. `desktop` is the session's XDG_CURRENT_DESKTOP.
    PrivateWaylandDesktop(const QString &name, const QString &desktop, const QStringList &tools);

    bool prepared() const { return m_error.isEmpty(); }
    QString path(const QString &relative) const;
    QString runtimeDir() const { return path(QStringLiteral("run")); }
    // Writes a file of the compositor's user (who may read and, if `executable`, run it).
    bool writeOwnFile(const QString &relative, const QByteArray &content, bool executable = false);
    // A shell command for the compositor to run once Xwayland is up: it lets the test's user in and
    // tells the test the display.
    static QString readyCommand();
    // What every program of the desktop's user gets: PATH with `bin/`, HOME, the runtime folder.
    QProcessEnvironment userEnvironment() const;
    // Starts `program` as the desktop's user (or else as the test's own), logging to `<name>.log`
    // (with no name, its input and output are the caller's to use).
    std::unique_ptr<QProcess> startAsUser(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                                          const QString &logName, bool desktopUser = true) const;
    // Starts the compositor and waits until Xwayland is up; `socket` is its Wayland socket's name.
    void startCompositor(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                         const QString &socket);
    // For a desktop started by other means than startCompositor(): its Xwayland and Wayland socket.
    void setDisplays(const QString &display, const QString &waylandDisplay)
    {
        m_display = display;
        m_waylandDisplay = waylandDisplay;
    }
    static void stop(QProcess &process);
    QString logTail(const QString &logName) const;

    QString m_error;

private:
    void readCommands();

    QString m_name;
    QString m_desktop;
    QTemporaryDir m_dir;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_root = false;
    std::unique_ptr<QProcess> m_compositor;
    int m_commandsFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
    QString m_display;
    QString m_waylandDisplay;
};
