#pragma once

#include "support/PrivateWaylandDesktop.h"

// A headless KWin (a virtual output, no input devices) with Xwayland, and KDE's desktop portal on
// the session bus `busAddress`: the shortcut service (KWin's own global shortcuts), the
// remote-control keyboard and the screenshot.
//
// It runs from a copy of kwin_wayland: the installed one carries a file capability that a
// sandbox without that capability refuses to execute. The bus must let the desktop's user in.
// Keys typed on this desktop come from KWinFakeInput, which KWin lets in without asking (its
// checks of privileged clients are off, as the test's own programs are not installed ones).
class PrivateKWin final : public PrivateWaylandDesktop
{
public:
    explicit PrivateKWin(const QString &busAddress);
    ~PrivateKWin() override;

    // Starts the keyboard program (tests/support/kwin-keys) on this desktop as its user; it reads
    // its commands from its standard input.
    std::unique_ptr<QProcess> startKeyboard(const QString &program) const;

private:
    // Hands this desktop's variables to the services the session bus starts.
    bool updateActivationEnvironment();
    bool startService(const QString &program, const QString &busName, const QProcessEnvironment &environment, std::unique_ptr<QProcess> &into,
                      bool desktopUser = true);

    QString m_busAddress;
    std::unique_ptr<QProcess> m_portalKde;
    std::unique_ptr<QProcess> m_portal;
};
