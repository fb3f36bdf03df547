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
        EXPECT_EQ(sway.commands.at(0), SwayWindowPlacement::noFocusCommand(window.winId()));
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

// The rule stays with the window: shown again without the keys it is not written twice, and shown
// to take the keys it is given them once it is mapped.
TEST(SwayWindowPlacement, AWindowRuledOutOfTheKeysIsGivenThemWhenShownToTakeThem)
{
    LateSwaySocket sway(0);
    SwayWindowPlacement placement(sway.path());
    QWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.resize(120, 60);
    const QByteArray rule = SwayWindowPlacement::noFocusCommand(window.winId());
    const QByteArray focus = "[id=" + QByteArray::number(window.winId()) + "] focus";
    for (int i = 0; i < 2; ++i) {
        window.setProperty("_q_showWithoutActivating", true);
        window.show();
        ASSERT_TRUE(EventLoop::runUntil([&] { return window.isExposed(); }));
        EventLoop::runFor(100);
        window.hide();
        ASSERT_TRUE(EventLoop::runUntil([&] { return sway.commands.contains("unmark _parlune_keys"); }));
    }
    EXPECT_EQ(sway.commands.count(rule), 1);
    EXPECT_FALSE(sway.commands.contains(focus));

    window.setProperty("_q_showWithoutActivating", false);
    window.show();
    EXPECT_TRUE(EventLoop::runUntil([&] { return sway.commands.contains(focus); })) << sway.commands.join('\n').toStdString();
    EXPECT_EQ(sway.commands.count(rule), 1);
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
