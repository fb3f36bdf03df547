#include "platform/DesktopSession.h"

#include "platform/DesktopShortcutStatus.h"
#include "platform/KeyGesture.h"

DesktopSession::Kind DesktopSession::detect(const QProcessEnvironment &environment)
{
    const bool x = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    // XDG_SESSION_TYPE is what the login manager says; WAYLAND_DISPLAY is what a nested or
    // hand-started compositor leaves, where the login manager said "tty" or nothing.
    const bool wayland = environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland")
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    if (wayland)
        return x ? Kind::Wayland : Kind::WaylandOnly;
    return x ? Kind::X11 : Kind::None;
}

DesktopSession::Kind DesktopSession::current()
{
    static const Kind kind = detect();
    return kind;
}

QString DesktopSession::prepareLaunch(Kind kind)
{
    // A platform the user picked (offscreen, wayland) is theirs to answer for.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return {};
    switch (kind) {
    case Kind::X11:
        return {};
    case Kind::Wayland:
        // Wayland lets no ordinary window place itself or stay above others; the pill, the notch
        // and the overlays need both.
        qputenv("QT_QPA_PLATFORM", "xcb");
        return {};
    case Kind::WaylandOnly:
        return QStringLiteral("Parlune needs Xwayland to show its windows, and this Wayland session has none (DISPLAY is not "
                              "set). Turn Xwayland on in your compositor (for sway: \"xwayland enable\") and start Parlune again.");
    case Kind::None:
        return QStringLiteral("Parlune needs a graphical session (X11, or Wayland with Xwayland), and neither DISPLAY nor "
                              "WAYLAND_DISPLAY is set. Start Parlune from your desktop.");
    }
    return {};
}

QString DesktopSession::keyBindingAdvice(Kind kind, const QString &desktop)
{
    if (kind != Kind::Wayland)
        return {};
    const QString heard = QStringLiteral("On this Wayland desktop Parlune hears your keys only while one of its own windows "
                                         "is in front. ");
    if (desktop.split(u':').contains(QStringLiteral("sway"), Qt::CaseInsensitive)) {
        return heard + QStringLiteral("Add these lines to your sway configuration (~/.config/sway/config) and reload it with "
                                      "swaymsg reload:\n")
            + swayBindingLines().join(u'\n');
    }
    return heard + QStringLiteral("Bind keys in your desktop's keyboard settings to run, for example, "
                                  "\"parlune-gesture dictation press\" on press and \"parlune-gesture dictation release\" "
                                  "on release (gestures: dictation, ai-command, push-to-talk, notch, pill; "
                                  "a key that runs a command only on press can use tap).");
}

QString DesktopSession::keyBindingAdvice()
{
    const QString bindings = keyBindingAdvice(current(), qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    // Where the desktop's shortcut service carries the keys, what it did with them replaces the
    // advice for hand-made bindings (which it still includes where they are needed).
    const DesktopShortcutStatus &status = DesktopShortcutStatus::shared();
    const QString keys = status.keysSentence(bindings);
    QStringList parts{status.keptKeysSentence(), keys.isEmpty() ? bindings : keys, status.bindingLinesSentence(),
                      status.pasteSentence()};
    parts.removeAll(QString());
    return parts.join(u'\n');
}
