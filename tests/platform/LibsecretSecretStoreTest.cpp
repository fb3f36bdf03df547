// The keyring as a desktop without a default keyring has it: gnome-keyring starts on demand and
// wants a password for a new keyring, asked through its own dialog.
// glib uses "signals" as a field name; include it before anything that pulls in Qt's keywords.
#include <libsecret/secret.h>

#include "platform/linux/LibsecretSecretStore.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "support/ChildProcess.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/PasteTarget.h"
#include "support/PrivateXServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The visible windows of the keyring's dialog on `x`.
QStringList promptWindows(PrivateXServer &x)
{
    QString out;
    x.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                      QStringLiteral("gcr-prompter")},
          &out);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString focusedWindow(PrivateXServer &x)
{
    QString out;
    x.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &out);
    return out.trimmed();
}

int linesContaining(const LogCapture &log, const QString &part)
{
    int count = 0;
    for (const QString &line : log.lines())
        count += line.contains(part) ? 1 : 0;
    return count;
}

} // namespace

// A session bus of its own whose gnome-keyring has no keyring yet: the first item needs the
// user's new keyring password. As the app has it, the dialog never comes by itself: it waits until
// the user asks for it, is shown once, left up while the user answers, and when it goes the keys
// are back with the window that had them.
TEST(LibsecretSecretStore, AKeyringThatMustAskTheUserAsksOnceAndGivesTheKeysBack)
{
    for (const char *tool : {"gnome-keyring-daemon", "xdotool", "dbus-daemon"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "needs " << tool;
    if (!QFile::exists(QStringLiteral("/usr/libexec/gcr-prompter")))
        GTEST_SKIP() << "needs gcr's prompter (/usr/libexec/gcr-prompter)";
    PrivateXServer x(QSize(1024, 768));
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment desktop = x.environment();
    desktop.insert(QStringLiteral("HOME"), home.path());
    desktop.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    desktop.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    desktop.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    desktop.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    ChildProcess bus;
    bus.process.setProcessEnvironment(desktop);
    const QString address = startPrivateSessionBus(bus);
    ASSERT_FALSE(address.isEmpty());
    // libsecret and the window system below connect to this desktop, not the test's own.
    EnvironmentGuard busGuard("DBUS_SESSION_BUS_ADDRESS", address);
    EnvironmentGuard displayGuard("DISPLAY", x.display());
    desktop.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    // The user's program, in front, with the keys.
    ChildProcess target;
    target.process.setProcessEnvironment(desktop);
    target.process.start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {});
    ASSERT_TRUE(EventLoop::runUntil([&] { return target.process.readAllStandardOutput().contains("READY"); }, 20000));
    const QString pid = QString::number(target.process.processId());
    QString window;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            x.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid,
                                              QStringLiteral("windowactivate")});
            window = focusedWindow(x);
            QString ours;
            x.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), pid}, &ours);
            return !window.isEmpty() && ours.contains(window);
        },
        20000))
        << "the user's program never got the keys";

    // libsecret keeps one connection per process: this test's goes to its own bus, and is let go
    // at the end for the tests after it.
    secret_service_disconnect();
    struct Disconnect {
        ~Disconnect() { secret_service_disconnect(); }
    } disconnect;
    X11PanelWindowSystem panels;
    LogCapture log;
    LibsecretSecretStore store;
    store.setFocusReturn(&panels);
    store.setPromptWhen([] { return false; });

    // Nothing waits for the user: the caller hears at once that the keyring did not take it.
    EXPECT_FALSE(store.store(QStringLiteral("first"), "secret-1"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return store.keyringDialogWaits(); }, 30000));
    EXPECT_TRUE(promptWindows(x).isEmpty()) << "the keyring's dialog came by itself";
    // The user asks for it.
    store.showKeyringDialog();
    EXPECT_FALSE(store.keyringDialogWaits());
    ASSERT_TRUE(EventLoop::runUntil([&] { return promptWindows(x).size() == 1; }, 30000))
        << "the keyring's dialog never showed";
    // While it is up, more calls neither wait for it nor raise another, and it is never taken away.
    EXPECT_FALSE(store.store(QStringLiteral("second"), "secret-2"));
    EXPECT_FALSE(store.lookup(QStringLiteral("first")));
    EXPECT_EQ(linesContaining(log, QStringLiteral("needs the keyring's own dialog")), 1);
    EXPECT_EQ(promptWindows(x).size(), 1);

    // The user dismisses it: the keys return to their program.
    x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(EventLoop::runUntil([&] { return promptWindows(x).isEmpty(); }, 20000)) << "the dialog stayed";
    EXPECT_TRUE(EventLoop::runUntil([&] { return focusedWindow(x) == window; }, 20000))
        << "the keys went to " << focusedWindow(x).toStdString() << ", not back to " << window.toStdString();
    ASSERT_TRUE(EventLoop::runUntil([&] { return log.lines().join(u'\n').contains(QStringLiteral("dialog for")); }, 20000));

    // For the rest of the run the dialog is not asked for again.
    EXPECT_FALSE(store.store(QStringLiteral("third"), "secret-3"));
    EXPECT_EQ(linesContaining(log, QStringLiteral("needs the keyring's own dialog")), 1);
    EXPECT_TRUE(promptWindows(x).isEmpty());
}
