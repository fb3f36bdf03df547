#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QSocketNotifier;

// A headless sway of a test's own (no GPU, no input devices), with Xwayland, as a Wayland user's
// desktop. sway refuses to run as root: under root it runs as the unprivileged user
// `parlune-desktop`, which scripts/with-test-services.sh creates.
//
// The programs its key bindings start run as that user, who cannot reach a root test's sockets:
// `parlune` on the compositor's PATH hands its arguments to the test (onParlune), which runs the
// real one on the same desktop. The binding lines themselves are the ones a user writes.
class PrivateSway
{
public:
    // `configLines` are added to the compositor's configuration (bindings, mostly).
    explicit PrivateSway(const QStringList &configLines);
    ~PrivateSway();
    PrivateSway(const PrivateSway &) = delete;
    PrivateSway &operator=(const PrivateSway &) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    QString error() const { return m_error; }
    QString display() const { return m_display; }              // Xwayland's ":N"
    QString waylandDisplay() const { return m_waylandDisplay; } // the socket's absolute path

    // Puts this desktop into a child's environment: Xwayland, the Wayland socket, the session type.
    void addTo(QProcessEnvironment &environment) const;

    // The arguments of each `parlune` a binding ran.
    std::function<void(const QStringList &arguments)> onParlune;

    static constexpr const char *user = "parlune-desktop";

private:
    void readCommands();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_sway;
    int m_commandsFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
    QString m_display;
    QString m_waylandDisplay;
    QString m_error;
};
