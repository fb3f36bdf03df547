// A window of ours shown without taking the keys on sway: the window that had them is marked, the
// compositor is asked at each tick whether ours took them, and once it has they go back. Here the
// compositor is a fake command socket in the test's own thread that answers each command only
// after a while, from its own timer: it can answer at all only while the GUI thread runs its
// event loop, which is what a placement that waited for its answers would hold.
#include "platform/wayland/SwayWindowPlacement.h"

#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

// Xlib's macros after every Qt header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// i3's protocol as sway speaks it on SWAYSOCK: "i3-ipc", length, type, payload; each command
// answered in turn, `delayMs` after it came.
class LateSwaySocket
{
public:
    explicit LateSwaySocket(int delayMs)
        : m_delayMs(delayMs)
    {
        m_server.listen(m_dir.filePath(QStringLiteral("sway-ipc.sock")));
        QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] {
            while (QLocalSocket *client = m_server.nextPendingConnection())
                QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] { read(client); });
        });
    }

    QString path() const { return m_server.fullServerName(); }
    // Whether a command succeeds; all do unless told otherwise.
    std::function<bool(const QByteArray &)> succeeds = [](const QByteArray &) { return true; };
    QList<QByteArray> commands; // as they came
    int unanswered = 0;
    int mostUnanswered = 0;

private:
    void read(QLocalSocket *client)
    {
        static constexpr qsizetype header = 6 + 8;
        while (client->bytesAvailable() >= header) {
            const QByteArray head = client->peek(header);
            quint32 length = 0;
            std::memcpy(&length, head.constData() + 6, sizeof length);
            if (client->bytesAvailable() < header + qint64(length))
                return;
            client->skip(header);
            const QByteArray command = client->read(length);
            commands.append(command);
            mostUnanswered = std::max(mostUnanswered, ++unanswered);
            const QByteArray payload = succeeds(command) ? QByteArrayLiteral("[{\"success\":true}]")
                                                         : QByteArrayLiteral("[{\"success\":false}]");
            QTimer::singleShot(m_delayMs, client, [this, client, payload] {
                --unanswered;
                const quint32 fields[2] = {quint32(payload.size()), 0};
                client->write(QByteArrayLiteral("i3-ipc") + QByteArray(reinterpret_cast<const char *>(fields), sizeof fields) + payload);
            });
        }
    }

    QTemporaryDir m_dir;
    QLocalServer m_server;
    int m_delayMs;
};

const QByteArray kFocusMarked = QByteArrayLiteral("[con_mark=\"_parlune_keys\"] focus");

struct ClassHint {
    QByteArray instance;
    QByteArray className;
};

// The window's WM_CLASS as the X server has it now.
ClassHint classHint(quint64 window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    XClassHint hint{};
    ClassHint read;
    if (XGetClassHint(display, Window(window), &hint)) {
        read = {hint.res_name, hint.res_class};
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(display);
    return read;
}

} // namespace

TEST(SwayWindowPlacement, TheKeysGoBackOnceOursTookThemThoughEveryAnswerComesLate)
{
    struct Case {
        const char *name;
        bool oursTakesTheKeys; // what sway answers to "does ours have the keys?"
        QList<QByteArray> lastCommands;
    };
    const Case cases[] = {
        {"taken", true, {kFocusMarked, "unmark _parlune_keys"}},
        // sway never gave ours the keys: after a while the watch ends and nothing is moved.
        {"never taken", false, {"unmark _parlune_keys"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LateSwaySocket sway(300);
        SwayWindowPlacement placement(sway.path());
        QWindow window;
        window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
        window.resize(120, 60);
        window.setProperty("_q_showWithoutActivating", true);
        const QByteArray ours = "[id=" + QByteArray::number(window.winId()) + " con_id=__focused__] nop";
        sway.succeeds = [&](const QByteArray &command) { return command != ours || c.oursTakesTheKeys; };
        window.show();

        ASSERT_TRUE(EventLoop::runUntil([&] { return sway.commands.contains("unmark _parlune_keys"); }, 10000))
            << sway.commands.join('\n').toStdString();
        EventLoop::runFor(400);
        ASSERT_GE(sway.commands.size(), 2);
        // A rule keeps sway from giving it the keys at all; the mark is there should it still do.
        EXPECT_EQ(sway.commands.at(0), SwayWindowPlacement::noFocusCommand());
        EXPECT_EQ(sway.commands.at(1), "mark --add _parlune_keys");
        EXPECT_TRUE(sway.commands.contains(ours));
        EXPECT_EQ(sway.commands.mid(sway.commands.size() - c.lastCommands.size()), c.lastCommands)
            << sway.commands.join('\n').toStdString();
        // One question about the keys out at a time, however slow the answers.
        if (c.oursTakesTheKeys) {
            EXPECT_EQ(sway.commands.count(ours), 1);
        }
        EXPECT_LE(sway.mostUnanswered, 3);
    }
}

// sway keeps a rule until it ends, and X gives the id of a window that has gone to another
// program's: the rule names the instance a window of ours carries only while it is shown without
// the keys. Shown to take them, the window has the toolkit's own again, and sway gives it the keys
// as to any window it maps; the rule is sent once, whichever windows it serves.
TEST(SwayWindowPlacement, AWindowCarriesTheRulesInstanceOnlyWhileShownWithoutTheKeys)
{
    LateSwaySocket sway(0);
    SwayWindowPlacement placement(sway.path());
    QWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.resize(120, 60);
    ClassHint toolkit;
    ASSERT_TRUE(EventLoop::runUntil([&] { return !(toolkit = classHint(window.winId())).instance.isEmpty(); }));
    ASSERT_NE(toolkit.instance, SwayWindowPlacement::withoutKeysInstance);
    for (const bool withoutKeys : {true, true, false, true, false}) {
        SCOPED_TRACE(withoutKeys ? "shown without the keys" : "shown to take the keys");
        window.setProperty("_q_showWithoutActivating", withoutKeys);
        window.show();
        ASSERT_TRUE(EventLoop::runUntil([&] { return window.isExposed(); }));
        const ClassHint shown = classHint(window.winId());
        EXPECT_EQ(shown.instance, withoutKeys ? QByteArray(SwayWindowPlacement::withoutKeysInstance) : toolkit.instance);
        // The class still tells Parlune's windows from other programs'.
        EXPECT_EQ(shown.className, toolkit.className);
        window.hide();
        ASSERT_TRUE(EventLoop::runUntil([&] { return !window.isExposed(); }));
    }
    EXPECT_EQ(sway.commands.count(SwayWindowPlacement::noFocusCommand()), 1) << sway.commands.join('\n').toStdString();
    // Nothing names the window by its id for sway to keep.
    for (const QByteArray &command : std::as_const(sway.commands))
        EXPECT_FALSE(command.startsWith("no_focus [id=") || command.startsWith("for_window [id=")) << command.toStdString();
}

// A window shown the usual way takes the keys: nothing is marked.
TEST(SwayWindowPlacement, AWindowThatTakesTheKeysIsLeftAlone)
{
    LateSwaySocket sway(0);
    SwayWindowPlacement placement(sway.path());
    QWindow window;
    window.resize(120, 60);
    window.show();
    EventLoop::runFor(500);
    EXPECT_EQ(sway.commands, QList<QByteArray>());
}
