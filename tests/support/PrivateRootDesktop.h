#pragma once

#include "support/PrivateWaylandDesktop.h"

#include <QMap>

// A headless GNOME 48 or KDE Plasma 6 session, run from a Debian 13 root that the tests build once
// per machine (tests/support/desktop-root/: make-root.sh builds it, session.sh starts a session).
// Debian 12 has neither desktop; in the root each is the real one, with its portals, its consent
// dialogs and its accessibility bus, as a user has them today.
//
// The session's folder is reached at the same path inside the root, so sockets and file names mean
// the same to the desktop and to programs run on the host as its user, as the app is.
class PrivateRootDesktop final : public PrivateWaylandDesktop
{
public:
    enum class Kind { Gnome, Plasma };
    // `kwinKeys`: on Plasma, the keyboard program (tests/support/kwin-keys), which KWin lets type
    // once a desktop entry names it.
    PrivateRootDesktop(Kind kind, const QString &kwinKeys = {});
    ~PrivateRootDesktop() override;

    Kind kind() const { return m_kind; }
    // The session's variables (its bus, runtime folder, displays, sound server, desktop names).
    void addTo(QProcessEnvironment &environment) const override;
    QString busAddress() const { return m_variables.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); }

    // Runs `command` in the root as the desktop's user, in the session; its exit code (-1 when it
    // did not end in time) and what it printed.
    int runInRoot(const QStringList &command, QString *output = nullptr, int timeoutMs = 30000) const;
    // Starts `command` in the root as the desktop's user, in the session, logging to <name>.log.
    std::unique_ptr<QProcess> startInRoot(const QStringList &command, const QString &logName,
                                          const QMap<QString, QString> &extra = {}) const;
    // The session's keyboard (GNOME: mutter's remote-desktop interface; Plasma: KWin's fake
    // input), speaking tests/support/kwin-keys's protocol on its standard input and output.
    std::unique_ptr<QProcess> startKeyboard() const;
    // Installs the app's menu entry in the desktop user's home, as ./run.sh does, and makes the
    // binary's folder visible at the same path inside the root (read-only, kept for every session
    // of the root): the desktop's portal takes an app id only from an entry whose program it finds.
    bool installAppEntry(const QString &binary) const;
    // A file of the session's folder (a log: "<program>.log").
    QString sessionFile(const QString &name) const { return path(name); }
    // The desktop's own user's home, where its editor keeps its files.
    QString desktopHome() const { return path(QStringLiteral("home")); }

    // Where the root is (PARLUNE_DESKTOP_ROOT, else /var/lib/parlune-desktops/trixie).
    static QString rootPath();

private:
    int runSessionScript(const QStringList &arguments, QString *output, int timeoutMs) const;

    Kind m_kind;
    QString m_kwinKeys;
    QMap<QString, QString> m_variables;
    bool m_started = false;
};
