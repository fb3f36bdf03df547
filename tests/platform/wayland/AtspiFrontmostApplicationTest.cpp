// Which program is in front on a Wayland desktop whose compositor lists its windows to no one,
// from the accessibility bus: native Wayland programs (Qt on its Wayland platform, accessibility
// on) on a real headless sway, with a private session bus and its accessibility bus.
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/TerminalWindows.h"
#include "platform/wayland/AtspiFrontmostApplication.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/PrivateSway.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {
// The name decides when it is there: it is trimmed, lowercased and its spaces become hyphens, so
// "Mozilla Firefox" gives "mozilla-firefox" although the command is "firefox-esr". The command
// stands in only for an empty name.
TEST(AtspiFrontmostApplication, TheIdentifierIsTheApplicationsNameAsDesktopFilesWriteIt)
{
    struct Case {
        const char *name;
        const char *command;
        const char *identifier;
    };
    // The second row's command has 15 characters, the length to which Linux cuts a process's
    // command name, so the full identifier can come only from the application's name.
    const Case cases[] = {
        {"Konsole", "konsole", "konsole"},
        {"gnome-terminal-server", "gnome-terminal-", "gnome-terminal-server"},
        {"Mozilla Firefox", "firefox-esr", "mozilla-firefox"},
        {" foot ", "foot", "foot"},
        {"", "xfce4-terminal", "xfce4-terminal"}, // a toolkit that names no application
    };
    for (const Case &c : cases)
        EXPECT_EQ(AtspiFrontmostApplication::identifierOf(QString::fromUtf8(c.name), QString::fromUtf8(c.command)),
                  QString::fromUtf8(c.identifier))
            << c.name;
    // Terminals are told by the same table as on X11.
    EXPECT_TRUE(TerminalWindows::isTerminal(AtspiFrontmostApplication::identifierOf(QStringLiteral("Konsole"), {})));
}

TEST(AtspiFrontmostApplication, NoAccessibilityBusSaysSo)
{
    // A session bus that cannot be reached knows no accessibility bus either.
    QDBusConnection connection = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("no-a11y-frontmost"));
    {
        // The block ends this object's life before the connection it was given is dropped by name
        // below.
        AtspiFrontmostApplication frontmost(new X11FrontmostApplication, connection);
        EXPECT_FALSE(frontmost.isAvailable());
        EXPECT_EQ(frontmost.error(), QStringLiteral("the session has no accessibility bus"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("no-a11y-frontmost"));
}

// Starts a program on construction without waiting for its window, so callers poll until it is in
// front. Its lifetime is the program's: the test below ends a scope to make the program go.
class NativeProgram
{
public:
    NativeProgram(const QProcessEnvironment &environment, const QString &program)
    {
        child.process.setProcessEnvironment(environment);
        child.process.start(program, {});
    }
    // QProcess gives 0 for a process that is not running, so a program that failed to start
    // matches no real window's process.
    qint64 pid() const { return child.process.processId(); }
    ChildProcess child;
};

// For failure messages, also when the optional is empty: an app "pastetarget" with pid 4242 reads
// "pastetarget (4242)".
std::string describe(const std::optional<FrontmostApplication::App> &app)
{
    return app ? app->bundleIdentifier.toStdString() + " (" + std::to_string(app->pid) + ")" : std::string("nothing in front");
}

TEST(AtspiFrontmostApplication, TheNativeWindowInFrontIsKnownByItsApplicationTitleAndProcess)
{
    PrivateSway sway(QStringList{});
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    ChildProcess bus;
    const QString address = startPrivateSessionBus(bus);
    ASSERT_FALSE(address.isEmpty());
    // A named connection to the private bus leaves the process's default session bus alone. The
    // name is process-wide and is released at the end of the test.
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("a11y-frontmost"));
    ASSERT_TRUE(connection.isConnected());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    sway.addTo(environment);
    // Only this copy of the environment names the private bus; the accessibility launcher and both
    // native programs are started with it.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    ChildProcess launcher;
    ASSERT_TRUE(startAccessibilityBus(launcher, connection, environment));
    AtspiAccessibilityTrust trust(connection);
    ASSERT_TRUE(EventLoop::runUntil([&] { return trust.requestAccess(); }, 30000));

    std::unique_ptr<AtspiFrontmostApplication> frontmost;
    {
        // DISPLAY names sway's X display only while the X11 source is built. The pointer is
        // declared outside the block because the object has to outlive the guard.
        const EnvironmentGuard x("DISPLAY", sway.display());
        frontmost = std::make_unique<AtspiFrontmostApplication>(new X11FrontmostApplication, connection);
    }
    ASSERT_TRUE(frontmost->isAvailable()) << frontmost->error().toStdString();
    // Listening starts before any program does, so the list holds every activation and its size
    // can be checked below.
    QList<FrontmostApplication::App> activations;
    QObject::connect(frontmost.get(), &FrontmostApplication::activated,
                     [&](const FrontmostApplication::App &app) { activations.append(app); });

    QProcessEnvironment native = environment;
    // Without this Qt could choose X11 through sway's Xwayland, and the window would not be a
    // native one.
    native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Qt otherwise leaves its accessibility tree off the bus until an assistive program is
    // announced.
    native.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    NativeProgram pasteTarget(native, qEnvironmentVariable("PARLUNE_PASTE_TARGET"));
    // The optional is tested before its pid is read, as nothing is in front until the window has
    // come up.
    ASSERT_TRUE(EventLoop::runUntil([&] { return frontmost->frontmost() && frontmost->frontmost()->pid == pasteTarget.pid(); }, 20000))
        << describe(frontmost->frontmost());
    EXPECT_EQ(frontmost->frontmost()->bundleIdentifier, QStringLiteral("pastetarget")); // its window class on X11
    EXPECT_EQ(frontmost->frontmost()->name, QStringLiteral("pastetarget"));
    EXPECT_EQ(frontmost->activeWindowTitle(), QStringLiteral("Paste target"));
    // The signal may come later than the state polled above, so it has its own wait. It must be an
    // ASSERT: last() on an empty list is invalid.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !activations.isEmpty(); }, 5000));
    EXPECT_EQ(activations.last().pid, pasteTarget.pid());

    // Another native program comes forward, and goes again.
    {
        NativeProgram form(native, qEnvironmentVariable("PARLUNE_A11Y_TARGET"));
        ASSERT_TRUE(EventLoop::runUntil([&] { return frontmost->frontmost() && frontmost->frontmost()->pid == form.pid(); }, 20000))
            << describe(frontmost->frontmost());
        EXPECT_EQ(frontmost->frontmost()->bundleIdentifier, QStringLiteral("a11y_target"));
        EXPECT_EQ(frontmost->activeWindowTitle(), QStringLiteral("Shipping form"));
        EXPECT_TRUE(EventLoop::runUntil([&] { return activations.last().pid == form.pid(); }, 5000));
        // One switch, one activation.
        EventLoop::runFor(500);
        // One for the paste target and one for the form. The half second before the check gives a
        // repeated report time to arrive, which would make it 3.
        EXPECT_EQ(activations.size(), 2);

        // A source started now finds the window already in front, and reports no activation for it.
        std::unique_ptr<AtspiFrontmostApplication> later;
        {
            const EnvironmentGuard x("DISPLAY", sway.display());
            later = std::make_unique<AtspiFrontmostApplication>(new X11FrontmostApplication, connection);
        }
        // No event loop runs between construction and this connection, so an activation reported
        // from the loop would be counted.
        int laterActivations = 0;
        QObject::connect(later.get(), &FrontmostApplication::activated, [&] { ++laterActivations; });
        EXPECT_TRUE(EventLoop::runUntil([&] { return later->frontmost() && later->frontmost()->pid == form.pid(); }, 5000))
            << describe(later->frontmost());
        EXPECT_EQ(later->activeWindowTitle(), QStringLiteral("Shipping form"));
        // Finding the window is not enough: a late activation gets half a second to show up before
        // the count is checked.
        EventLoop::runFor(500);
        EXPECT_EQ(laterActivations, 0);
    }
    // Leaving the scope ended the form, so sway gives the focus back to the paste target, and that
    // counts as an activation again.
    EXPECT_TRUE(EventLoop::runUntil([&] { return frontmost->frontmost() && frontmost->frontmost()->pid == pasteTarget.pid(); }, 20000))
        << describe(frontmost->frontmost());
    EXPECT_TRUE(EventLoop::runUntil([&] { return activations.last().pid == pasteTarget.pid(); }, 5000));

    // The source goes first, while its connection is still registered and the list its signal
    // handler appends to still exists.
    frontmost.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-frontmost"));
}
} // namespace
