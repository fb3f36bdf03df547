// The connection libatspi opens to a program's own bus, over a real accessibility bus with a real
// GTK editor. In a process of its own: libatspi starts once per process, on the bus it finds then.
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "platform/linux/X11FrontmostApplication.h"

#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/PasteTarget.h"

#include <QDBusConnection>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include <glib.h>

namespace {
// The descriptors the GUI thread's GLib loop (the global default context, which Qt's GUI thread
// runs) waits on, found by running one turn of it by hand.
std::set<int> descriptorsTheGuiLoopWatches()
{
    GMainContext *context = g_main_context_default();
    std::set<int> watched;
    if (!g_main_context_acquire(context))
        return watched;
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(256);
    gint timeout = 0;
    const gint count = std::min<gint>(g_main_context_query(context, G_MAXINT, &timeout, fds.data(), gint(fds.size())), gint(fds.size()));
    g_main_context_check(context, G_MAXINT, fds.data(), count);
    g_main_context_dispatch(context);
    g_main_context_release(context);
    for (gint i = 0; i < count; ++i)
        watched.insert(fds[std::size_t(i)].fd);
    return watched;
}

// GTK programs (LibreOffice and the browsers too) hand the reader a bus of their own. The GUI
// thread must never serve that connection while the reader's thread calls over it: the two raced
// for it and libdbus ended the process.
TEST(AtspiAccessibilityReader, AProgramsOwnBusIsServedOnlyByTheReadersThread)
{
    if (QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty())
        GTEST_SKIP() << "mousepad is not installed";
    ChildProcess bus;
    const QString address = startPrivateSessionBus(bus);
    ASSERT_FALSE(address.isEmpty());
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("a11y-own-bus"));
    ASSERT_TRUE(connection.isConnected());
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    ChildProcess launcher;
    ASSERT_TRUE(startAccessibilityBus(launcher, connection, env));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    AtspiAccessibilityTrust trust(connection);
    ASSERT_TRUE(EventLoop::runUntil([&] { return trust.requestAccess(); }, 30000)) << "accessibility could not be switched on";

    const QString note = home.filePath(QStringLiteral("note.txt"));
    {
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Pears arrive on Monday.");
    }
    ChildProcess editor;
    editor.process.setProcessEnvironment(env);
    editor.process.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), note});
    ASSERT_TRUE(editor.process.waitForStarted());
    X11FrontmostApplication frontmost;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            const auto app = frontmost.frontmost();
            if (app && app->pid == editor.process.processId())
                return true;
            xdotool({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(editor.process.processId()),
                     QStringLiteral("windowactivate")});
            EventLoop::runFor(200);
            return false;
        },
        60000))
        << "the editor did not come to the front";

    const std::set<int> before = descriptorsTheGuiLoopWatches();
    AtspiAccessibilityReader reader;
    const auto focusedText = [&] {
        QString text;
        AccessibilityReader::Work work = [&text](const AccessibilityReader::Focus &focus) {
            if (focus.focusedElement)
                text = focus.focusedElement->value(-1).value_or(QString());
        };
        EventLoop::await(reader.withFocus(editor.process.processId(), std::move(work)), 30000);
        return text;
    };
    // Read until the editor's text comes over its own bus, then once more.
    ASSERT_TRUE(EventLoop::runUntil([&] { return focusedText() == QStringLiteral("Pears arrive on Monday."); }, 60000))
        << "the editor's text was not read";
    EXPECT_EQ(focusedText(), QStringLiteral("Pears arrive on Monday."));

    std::set<int> added;
    for (const int fd : descriptorsTheGuiLoopWatches()) {
        if (!before.contains(fd))
            added.insert(fd);
    }
    std::string names;
    std::error_code error;
    for (const int fd : added)
        names += ' ' + std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
    EXPECT_TRUE(added.empty()) << "the GUI thread's loop now watches what the reader opened:" << names;
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-own-bus"));
}
} // namespace
