#pragma once

#include <QProcessEnvironment>
#include <QString>

// Which window system the user's session runs, read once at launch from the environment. Parlune
// draws its windows through X11 either way (Xwayland on a Wayland session); what a Wayland
// session takes away from X11 (keys of other programs, synthetic keys) is chosen by this kind.
class DesktopSession
{
public:
    enum class Kind {
        X11,
        Wayland,     // with Xwayland: our windows go through it
        WaylandOnly, // no Xwayland: nothing of ours can show
        None,        // neither: a console, an ssh login
    };

    static Kind detect(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // The kind detected once for this process.
    static Kind current();
    static bool isWayland() { return current() == Kind::Wayland; }

    // Prepares the process before the application object exists: on a Wayland session Qt is
    // told to use its X11 platform (unless the user chose one). Returns the sentence to print
    // when Parlune cannot show anything here; empty when the launch can go on.
    static QString prepareLaunch(Kind kind = current());

    // What a user of this session does once so that the keys reach Parlune, for the views that
    // name the keys (the onboarding's keys step, the README): empty on X11, where the X server
    // hears every key. `desktop` is XDG_CURRENT_DESKTOP.
    static QString keyBindingAdvice(Kind kind, const QString &desktop);
    // The advice for this session, with what the desktop's shortcut and remote-control services
    // answered (DesktopShortcutStatus, which announces its changes) in place of hand-made bindings.
    static QString keyBindingAdvice();
};
