// Which session the launch finds, and what it does about it before the application exists.
#include "platform/DesktopSession.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/KeyGesture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Puts QT_QPA_PLATFORM back when a test ends, even when an ASSERT returns early. prepareLaunch()
// writes to the environment of the whole process, so without this one test's platform would leak
// into the next. Create it before the first change to the variable.
class QtPlatformGuard
{
public:
    // qgetenv returns an empty array both for an unset variable and for one set to nothing, so
    // whether it was set is kept separately.
    QtPlatformGuard() : m_saved(qgetenv("QT_QPA_PLATFORM")), m_was(qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {}
    ~QtPlatformGuard()
    {
        if (m_was)
            qputenv("QT_QPA_PLATFORM", m_saved);
        else
            qunsetenv("QT_QPA_PLATFORM");
    }

private:
    QByteArray m_saved;
    bool m_was;
};

} // namespace

TEST(DesktopSession, TheSessionKindComesFromTheLoginManagerAndTheDisplaysOffered)
{
    using Kind = DesktopSession::Kind;
    struct Case {
        const char *sessionType, *waylandDisplay, *display;
        Kind expected;
    };
    // DISPLAY alone is enough for X11, even with no session type. Either sign of Wayland, the
    // session type or the socket name, outranks it: "tty" with wayland-1 and :0 is Wayland. The
    // same signs without DISPLAY give WaylandOnly.
    const Case cases[] = {
        {"x11", "", ":0", Kind::X11},
        {"", "", ":0", Kind::X11},
        {"wayland", "wayland-1", ":0", Kind::Wayland},
        {"wayland", "", ":1", Kind::Wayland},           // the socket name left out
        {"tty", "wayland-1", ":0", Kind::Wayland},      // a compositor started by hand
        {"wayland", "wayland-1", "", Kind::WaylandOnly}, // Xwayland turned off
        {"tty", "", "", Kind::None},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment;
        for (const auto &[name, value] : {std::pair{"XDG_SESSION_TYPE", c.sessionType}, std::pair{"WAYLAND_DISPLAY", c.waylandDisplay},
                                          std::pair{"DISPLAY", c.display}}) {
            // An empty string in the table leaves the variable out of the environment altogether,
            // instead of setting it to nothing.
            if (*value)
                environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        }
        EXPECT_EQ(DesktopSession::detect(environment), c.expected) << c.sessionType << " " << c.waylandDisplay << " " << c.display;
    }
}

TEST(DesktopSession, AWaylandSessionDrawsThroughXwaylandUnlessTheUserChoseAPlatform)
{
    QtPlatformGuard guard;
    qunsetenv("QT_QPA_PLATFORM");
    // An empty result means the launch may go on; any text is the reason for refusing it. On X11
    // the variable stays unset, so Qt picks its platform itself.
    EXPECT_TRUE(DesktopSession::prepareLaunch(DesktopSession::Kind::X11).isEmpty());
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    EXPECT_TRUE(DesktopSession::prepareLaunch(DesktopSession::Kind::Wayland).isEmpty());
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");

    // A value that is already there wins: the same Wayland session that got "xcb" above now leaves
    // "offscreen" alone.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EXPECT_TRUE(DesktopSession::prepareLaunch(DesktopSession::Kind::Wayland).isEmpty());
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
}

TEST(DesktopSession, ASessionWithNoXServerIsRefusedWithASentenceSayingWhatToDo)
{
    QtPlatformGuard guard;
    qunsetenv("QT_QPA_PLATFORM");
    const QString waylandOnly = DesktopSession::prepareLaunch(DesktopSession::Kind::WaylandOnly);
    EXPECT_TRUE(waylandOnly.contains(QStringLiteral("Xwayland"))) << waylandOnly.toStdString();
    EXPECT_TRUE(waylandOnly.contains(QStringLiteral("xwayland enable"))) << waylandOnly.toStdString();
    const QString none = DesktopSession::prepareLaunch(DesktopSession::Kind::None);
    EXPECT_TRUE(none.contains(QStringLiteral("DISPLAY"))) << none.toStdString();
    // A refused launch must not have chosen a platform on the way, in either of the two cases.
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
}

TEST(DesktopSession, AWaylandUserIsToldOnceWhichBindingsBringTheKeysToParlune)
{
    using Kind = DesktopSession::Kind;
    // The session kind is decided first: on X11 there is no advice even when the desktop is named
    // sway.
    EXPECT_EQ(DesktopSession::keyBindingAdvice(Kind::X11, QStringLiteral("sway")), QString());
    const QString sway = DesktopSession::keyBindingAdvice(Kind::Wayland, QStringLiteral("sway"));
    for (const QString &line : swayBindingLines())
        EXPECT_TRUE(sway.contains(line)) << line.toStdString();
    // One line is spelled out here, because the loop above only compares the advice with
    // swayBindingLines() and would follow a mistake made there.
    EXPECT_TRUE(sway.contains(QStringLiteral("bindsym --release Menu nop parlune-dictation release"))) << sway.toStdString();
    const QString other = DesktopSession::keyBindingAdvice(Kind::Wayland, QStringLiteral("Hyprland"));
    EXPECT_FALSE(other.contains(QStringLiteral("bindsym"))) << other.toStdString();
    // Desktops other than sway get the bare command to bind, without sway's bindsym syntax.
    EXPECT_TRUE(other.contains(QStringLiteral("parlune-gesture dictation press"))) << other.toStdString();
}

// On sway the keys step also says whether sway's configuration has the lines (read from its
// command socket) and whether a key has come through them.
TEST(DesktopSession, TheKeysStepSaysWhetherSwayHasTheLinesAndWhetherAKeyCameThrough)
{
    // The status is one shared object for the process, so what a test leaves in it would be seen
    // by the next. It is reset before the first check, before each case and at the end.
    DesktopShortcutStatus &status = DesktopShortcutStatus::shared();
    status.reset();
    EXPECT_EQ(status.bindingLinesSentence(), QString()); // not read: nothing said
    QSignalSpy changed(&status, &DesktopShortcutStatus::changed);
    struct Case {
        QList<KeyGesture> missing;
        bool anyBound;
        QList<KeyGesture> arrived;
        const char *sentence;
    };
    // The missing gestures and anyBound together choose the first sentence. All four missing with
    // anyBound false gives "does not have these lines yet"; two missing with true names just those
    // two; none missing gives "has these lines". In the last case dictation arrives twice and is
    // named once.
    const Case cases[] = {
        {{KeyGesture::Dictation, KeyGesture::AICommand, KeyGesture::Pill, KeyGesture::Notch}, false, {},
         "Your sway configuration does not have these lines yet. No key has reached Parlune through them yet."},
        {{KeyGesture::AICommand, KeyGesture::Notch}, true, {},
         "Your sway configuration has some of these lines; those for the AI command and the dashboard are missing. No key has reached "
         "Parlune through them yet."},
        {{}, true, {KeyGesture::Dictation},
         "Your sway configuration has these lines. Keys have reached Parlune through them: dictation."},
        {{}, true, {KeyGesture::Dictation, KeyGesture::Pill, KeyGesture::Dictation},
         "Your sway configuration has these lines. Keys have reached Parlune through them: dictation and the pill."},
    };
    for (const Case &c : cases) {
        status.reset();
        status.setConfiguredBindings(c.missing, c.anyBound);
        for (const KeyGesture gesture : c.arrived)
            status.noteGestureArrived(gesture);
        EXPECT_EQ(status.bindingLinesSentence(), QString::fromUtf8(c.sentence));
    }
    // The spy has watched the whole loop, so this asks only that some change was announced, not
    // how many.
    EXPECT_GT(changed.size(), 0);
    status.reset();
}
