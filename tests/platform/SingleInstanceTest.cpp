// One running instance per user: the lock, the hand-over of links, the line cap of the socket
// and where the socket may live.
#include "platform/AppPaths.h"
#include "platform/SingleInstance.h"

#include "support/EventLoop.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Puts the saved values of both variables back when the test's scope ends, even on the early
// return of a failed ASSERT. The environment belongs to the whole process, so later tests would
// otherwise look for their folders in a deleted temporary directory.
class RuntimeDirGuard
{
public:
    RuntimeDirGuard() : m_saved(qgetenv("XDG_RUNTIME_DIR")), m_savedCache(qgetenv("XDG_CACHE_HOME")) {}
    ~RuntimeDirGuard()
    {
        qputenv("XDG_RUNTIME_DIR", m_saved);
        qputenv("XDG_CACHE_HOME", m_savedCache);
    }

private:
    QByteArray m_saved;
    QByteArray m_savedCache;
};

QString socketIn(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("parlune.sock"));
}

} // namespace

TEST(SingleInstance, TheLockHolderRunsAndLaterLaunchesHandTheirLinksToIt)
{
    QTemporaryDir dir;
    const QString url = QStringLiteral("parlune://auth#access_token=a&refresh_token=b");
    {
        SingleInstance running(socketIn(dir));
        ASSERT_TRUE(running.listen());
        QSignalSpy received(&running, &SingleInstance::urlReceived);

        SingleInstance later(socketIn(dir));
        EXPECT_FALSE(later.listen());
        EXPECT_TRUE(later.sendToRunning(url));
        ASSERT_TRUE(EventLoop::runUntil([&] { return received.size() == 1; }));
        EXPECT_EQ(received.at(0).at(0).toString(), url);
    }
    // The first one is gone (a crash leaves its socket file behind as well): the next launch runs.
    QFile stale(socketIn(dir));
    // The destructor may have removed the socket file, so an ordinary file is put at the path when
    // none is left. listen() then has to get past it rather than take its presence for a running
    // instance.
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
    }
    SingleInstance next(socketIn(dir));
    EXPECT_TRUE(next.listen());
}

TEST(SingleInstance, ALaunchThatFindsTheLockHeldNeverTakesOverEvenBeforeTheHolderListens)
{
    QTemporaryDir dir;
    // Another launch has taken the lock and has not got to listening yet.
    const int fd = ::open(QFile::encodeName(socketIn(dir) + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file description, so this descriptor keeps the lock against the
    // instances below although they live in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    SingleInstance second(socketIn(dir));
    EXPECT_FALSE(second.listen());
    EXPECT_FALSE(QFile::exists(socketIn(dir)));
    EXPECT_FALSE(second.sendToRunning(QStringLiteral("parlune://auth"), 100));
    ::close(fd);
    // Closing the only descriptor released the lock. The second instance still exists here, so
    // this also shows that its failed listen() kept no hold on the lock.
    SingleInstance third(socketIn(dir));
    EXPECT_TRUE(third.listen());
}

TEST(SingleInstance, ALockFileThatCannotBeOpenedIsAnErrorNotAGuess)
{
    QTemporaryDir dir;
    // Something that is no lock file sits where the lock goes: a folder, or a link.
    const QString lock = socketIn(dir) + QStringLiteral(".lock");
    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "a link" : "a folder");
        // The second round finds the folder left by the first, so the path is cleared of either
        // kind before the next obstacle is put there.
        QDir(lock).removeRecursively();
        QFile::remove(lock);
        // The link's target does not exist, so an open that followed the link with O_CREAT would
        // create it; the last check of the loop body catches that.
        if (asLink)
            ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), lock));
        else
            ASSERT_TRUE(QDir().mkpath(lock));
        SingleInstance instance(socketIn(dir));
        EXPECT_FALSE(instance.listen());
        EXPECT_TRUE(instance.error().startsWith(QStringLiteral("cannot open the lock file ") + lock)) << instance.error().toStdString();
        EXPECT_FALSE(QFile::exists(socketIn(dir)));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("elsewhere"))));
    }
}

TEST(SingleInstance, ALineLongerThanTheCapEndsTheConnection)
{
    QTemporaryDir dir;
    SingleInstance running(socketIn(dir));
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::urlReceived);

    const QByteArray head = "parlune://auth#x=";
    // Fills up to the requested total, prefix included, so size counts the whole line without its
    // line break. The cap applies to the text alone: maxLineBytes bytes and a line break pass, one
    // byte more does not.
    const auto urlOfSize = [&](qint64 size) { return head + QByteArray(size - head.size(), 'a'); };
    const struct {
        const char *what;
        QByteArray bytes;
        bool delivered;
    } cases[] = {
        {"a line of exactly the cap", urlOfSize(SingleInstance::maxLineBytes) + '\n', true},
        {"one byte more", urlOfSize(SingleInstance::maxLineBytes + 1) + '\n', false},
        {"no line break at all", urlOfSize(4 * SingleInstance::maxLineBytes), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The spy outlives the rounds and still holds the link sent at the end of the previous
        // one, which would spoil both the count and the empty check.
        received.clear();
        QLocalSocket client;
        client.connectToServer(socketIn(dir));
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(c.bytes);
        if (c.delivered) {
            ASSERT_TRUE(EventLoop::runUntil([&] { return received.size() == 1; }));
            EXPECT_EQ(received.at(0).at(0).toString().toUtf8(), c.bytes.trimmed());
        } else {
            // In the third case no line break ever comes, so the instance has to cut the
            // connection on the amount received, without waiting for a complete line.
            EXPECT_TRUE(EventLoop::runUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
            EXPECT_TRUE(received.isEmpty());
        }
        // The running instance still takes the next launch's link.
        SingleInstance later(socketIn(dir));
        ASSERT_TRUE(later.sendToRunning(QStringLiteral("parlune://auth#after")));
        ASSERT_TRUE(EventLoop::runUntil([&] { return !received.isEmpty() && received.last().at(0) == QStringLiteral("parlune://auth#after"); }));
    }
}

TEST(SingleInstance, TheSocketGoesOnlyIntoAPrivateRuntimeFolder)
{
    RuntimeDirGuard guard;
    QTemporaryDir root;
    const auto makeDir = [&](const QString &name, QFile::Permissions permissions) {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, permissions);
        return path;
    };
    constexpr auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString privateDir = makeDir(QStringLiteral("private"), ownerOnly);
    // Owner 7, group 5 and others 5 give the 0755 named in the expected refusal; for the next
    // folder, 0700 plus group write, 020, gives 0720.
    const QString openDir = makeDir(QStringLiteral("open"), ownerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString groupWritable = makeDir(QStringLiteral("group"), ownerOnly | QFile::WriteGroup);
    const QString readOnly = makeDir(QStringLiteral("readonly"), QFile::ReadOwner | QFile::ExeOwner);
    QString foreignDir = QStringLiteral("/root"); // someone else's 0700 folder, unless we are root
    // root owns /root, so under root that folder would not be someone else's; one is made and
    // given to uid 65534 instead. Its mode stays 0700, which leaves ownership as the reason for
    // refusal.
    if (::geteuid() == 0) {
        foreignDir = makeDir(QStringLiteral("foreign"), ownerOnly);
        ASSERT_EQ(::chown(QFile::encodeName(foreignDir).constData(), 65534, 65534), 0);
    }
    QFile file(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString fallback = QDir(AppPaths::tempDir()).filePath(QStringLiteral("parlune.sock"));

    const struct {
        QString runtime;
        const char *refusal; // empty: used
    } cases[] = {
        {privateDir, ""},
        {openDir, "its mode is 0755, not 0700"},
        {groupWritable, "its mode is 0720, not 0700"},
        {readOnly, "its mode is 0500, not 0700"},
        {foreignDir, "it belongs to another user"},
        {file.fileName(), "it is not a folder"},
        {root.filePath(QStringLiteral("missing")), "it does not exist"},
        {QStringLiteral("relative/run"), "it is not an absolute path"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.runtime.toStdString());
        qputenv("XDG_RUNTIME_DIR", c.runtime.toUtf8());
        LogCapture log;
        const QString path = SingleInstance::socketPath();
        const QStringList warnings = log.startingWith(QStringLiteral("Brenvoll AppPaths: not using XDG_RUNTIME_DIR"));
        // An empty refusal marks the one case whose folder is accepted, and that has to happen
        // without a warning.
        if (*c.refusal == 0) {
            EXPECT_EQ(path, QDir(c.runtime).filePath(QStringLiteral("parlune.sock")));
            EXPECT_TRUE(warnings.isEmpty());
        } else {
            EXPECT_EQ(path, fallback);
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_EQ(warnings[0], QStringLiteral("Brenvoll AppPaths: not using XDG_RUNTIME_DIR %1: %2; using %3 instead")
                                       .arg(c.runtime, QString::fromUtf8(c.refusal), AppPaths::tempDir()));
        }
    }
}

TEST(SingleInstance, ASocketPathTooLongSaysSoAndTakesAShorterPrivateOne)
{
    RuntimeDirGuard guard;
    QTemporaryDir root;
    // 120 characters for the folder name and 13 for "/parlune.sock" already make 133, beyond 107
    // wherever the temporary root lies.
    const QString longDir = root.filePath(QString(120, u'r'));
    ASSERT_TRUE(AppPaths::ensurePrivateDir(longDir));
    qputenv("XDG_RUNTIME_DIR", longDir.toUtf8());
    const QString tooLong = QDir(longDir).filePath(QStringLiteral("parlune.sock"));
    // 107 is the 108-byte sun_path of a Unix socket address less its terminating zero. The text
    // stops before the path used instead, since that differs between the two halves of the test.
    const QString said = QStringLiteral("Brenvoll SingleInstance: the socket path %1 is %2 bytes, more than the 107 a local "
                                        "socket can take; using ")
                             .arg(tooLong)
                             .arg(tooLong.size());
    {
        LogCapture log;
        const QString path = SingleInstance::socketPath();
        EXPECT_EQ(path, QDir(AppPaths::tempDir()).filePath(QStringLiteral("parlune.sock")));
        EXPECT_TRUE(log.contains(said + path + QStringLiteral(" instead")));

        // It works there.
        SingleInstance running(path);
        ASSERT_TRUE(running.listen());
        QSignalSpy received(&running, &SingleInstance::urlReceived);
        // The second launch works out the path by itself, so both have to arrive at the same
        // fallback for the hand-over to succeed.
        SingleInstance later(SingleInstance::socketPath());
        EXPECT_FALSE(later.listen());
        EXPECT_TRUE(later.sendToRunning(QStringLiteral("parlune://auth")));
        EXPECT_TRUE(EventLoop::runUntil([&] { return received.size() == 1; }));
    }
    // The private cache folder is too deep as well: a private folder in the temporary directory.
    qputenv("XDG_CACHE_HOME", root.filePath(QString(120, u'c')).toUtf8());
    LogCapture log;
    const QString path = SingleInstance::socketPath();
    EXPECT_EQ(path, QDir::tempPath() + QStringLiteral("/parlune-%1/parlune.sock").arg(::geteuid()));
    EXPECT_TRUE(log.contains(said + path + QStringLiteral(" instead")));
    // An empty text means no problem: even inside the shared temporary directory the socket's own
    // folder has to be private.
    EXPECT_TRUE(AppPaths::privateDirProblem(QFileInfo(path).path()).isEmpty());
}

TEST(SingleInstance, KeyGesturesOfTheDesktopsBindingsReachTheRunningInstanceApartFromLinks)
{
    QTemporaryDir dir;
    SingleInstance running(socketIn(dir));
    ASSERT_TRUE(running.listen());
    QSignalSpy gestures(&running, &SingleInstance::gestureReceived);
    QSignalSpy urls(&running, &SingleInstance::urlReceived);

    SingleInstance later(socketIn(dir));
    const GestureMessage hold{KeyGesture::AICommand, GesturePhase::Press, 123456};
    EXPECT_TRUE(later.sendGesture(hold));
    // Lines that only look like a gesture are neither a gesture nor a link.
    QLocalSocket raw;
    raw.connectToServer(socketIn(dir));
    ASSERT_TRUE(raw.waitForConnected(2000));
    // The first three lines fail in turn on an unknown phase, an unknown key gesture and a missing
    // number. The valid fourth serves as a marker: a connection delivers its bytes in order, so
    // once that gesture arrives the three before it have been read, and the check for no links
    // means something.
    raw.write("gesture dictation wiggle 1\ngesture nothing press 1\ngesture pill tap\ngesture pill tap 7\n");
    ASSERT_TRUE(raw.waitForBytesWritten(2000));
    ASSERT_TRUE(EventLoop::runUntil([&] { return gestures.size() == 2; }));
    EXPECT_EQ(gestures.at(0).at(0).value<GestureMessage>(), hold);
    EXPECT_EQ(gestures.at(1).at(0).value<GestureMessage>(), (GestureMessage{KeyGesture::Pill, GesturePhase::Tap, 7}));
    EXPECT_TRUE(urls.isEmpty());
}

namespace {

// A child process that opens `count` connections to `path` and holds them until it is killed; it
// writes one byte when all are open. Only system calls after the fork.
class ConnectionFlood
{
public:
    ConnectionFlood(const QString &path, int count)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // Converted before the fork: the conversion allocates memory, and in the child an
        // allocator lock held by another thread of the parent at that moment would stay locked for
        // good.
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        int readyPipe[2];
        if (::pipe2(readyPipe, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(readyPipe[0]);
            rlimit limit = {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            // The child inherits the parent's soft limit. Raising it to the hard one gives the
            // child as many descriptors as it may have, so the flood presses on the instance's
            // limit rather than its own.
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            for (int i = 0; i < count; ++i) {
                // Connected descriptors are not stored; they stay open until the process dies, and
                // that is what holds the connections.
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
                    ::close(fd);
            }
            const char byte = 1;
            if (::write(readyPipe[1], &byte, 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(readyPipe[1]);
        // Made non-blocking because isReady() is polled from the thread that also runs the
        // instance's event loop: a blocking read would keep the instance from accepting the
        // connections the child is waiting for.
        m_ready = readyPipe[0];
        ::fcntl(m_ready, F_SETFL, O_NONBLOCK);
    }
    // Killed rather than asked: a child still inside a connect that blocks hears no request.
    ~ConnectionFlood()
    {
        ::close(m_ready);
        // A failed fork leaves -1 here, which must not reach kill(), where it would address every
        // process the user may signal. waitpid collects the killed child so that no zombie
        // remains.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ConnectionFlood(const ConnectionFlood &) = delete;
    ConnectionFlood &operator=(const ConnectionFlood &) = delete;

    bool started() const { return m_pid > 0; }
    // The byte can be read only once, so m_done remembers it. While the child is still connecting
    // the read fails, and after an early death it returns 0; neither counts as ready.
    bool isReady()
    {
        char byte = 0;
        if (!m_done && ::read(m_ready, &byte, 1) == 1)
            m_done = true;
        return m_done;
    }

private:
    pid_t m_pid = -1;
    int m_ready = -1; // one byte once every connection is open
    bool m_done = false;
};

// The descriptor limit most desktops give a session, for the length of a test.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        // Capped at the hard limit, since setrlimit refuses a soft limit above it. Leaving the
        // hard limit alone is what lets the destructor raise the soft one again without
        // privileges.
        lowered.rlim_cur = std::min(soft, m_saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved = {};
};

} // namespace

// Other programs of the user's that open about 1,100 connections and send nothing: the instance
// keeps listening, and a second launch, a gesture and a sign-in link get through during the flood
// and after it; idle connections do not stay.
TEST(SingleInstance, AFloodOfIdleConnectionsNeitherClosesTheSocketNorCrowdsOutALaunch)
{
    QTemporaryDir dir;
    // Declared ahead of the instance, so it is in force from the first descriptor the instance
    // opens until the instance is gone. The flood's 600 + 10 * 50 = 1,100 connections exceed
    // 1,024, so they cannot all be held open at once.
    const DescriptorLimit desktopLimit(1024);
    SingleInstance running(socketIn(dir));
    ASSERT_TRUE(running.listen());
    QSignalSpy shown(&running, &SingleInstance::showRequested);
    QSignalSpy gestures(&running, &SingleInstance::gestureReceived);
    QSignalSpy links(&running, &SingleInstance::urlReceived);
    const QString link = QStringLiteral("parlune://auth#access_token=a&refresh_token=b");

    // The spies run through both rounds, so the expected totals equal the round number: one of
    // each message after the first round, two after the second.
    const auto launchesGetThrough = [&](int round) {
        SingleInstance later(socketIn(dir));
        EXPECT_TRUE(later.sendShow());
        EXPECT_TRUE(EventLoop::runUntil([&] { return shown.size() == round; })) << "the show request, round " << round;
        EXPECT_TRUE(later.sendGesture(GestureMessage{KeyGesture::Pill, GesturePhase::Tap, GestureMessage::nowMs()}));
        EXPECT_TRUE(EventLoop::runUntil([&] { return gestures.size() == round; })) << "the gesture, round " << round;
        EXPECT_TRUE(later.sendToRunning(link));
        EXPECT_TRUE(EventLoop::runUntil([&] { return links.size() == round; })) << "the sign-in link, round " << round;
    };

    {
        // One process with most of them, and ten more with fifty each.
        std::vector<std::unique_ptr<ConnectionFlood>> floods;
        floods.push_back(std::make_unique<ConnectionFlood>(socketIn(dir), 600));
        for (int i = 0; i < 10; ++i)
            floods.push_back(std::make_unique<ConnectionFlood>(socketIn(dir), 50));
        for (const auto &flood : floods)
            ASSERT_TRUE(flood->started());
        EXPECT_TRUE(EventLoop::runUntil(
            [&] { return std::all_of(floods.begin(), floods.end(), [](const auto &flood) { return flood->isReady(); }); }, 60000))
            << "the flood's 1,100 connections to be answered";
        // Runs while the vector still holds the floods. Leaving the block kills the children and
        // so closes their connections, which means the second round meets the aftermath.
        launchesGetThrough(1);
    }

    // A connection that says nothing is closed after a while, by the instance.
    QLocalSocket idle;
    idle.connectToServer(socketIn(dir));
    ASSERT_TRUE(idle.waitForConnected(2000));
    // The wait runs 30 seconds past the idle timeout, so a late timer does not fail the test,
    // while an instance that keeps the connection open does.
    EXPECT_TRUE(EventLoop::runUntil([&] { return idle.state() == QLocalSocket::UnconnectedState; },
                                    SingleInstance::idleTimeoutMs + 30000))
        << "the idle connection to be closed";
    launchesGetThrough(2);
}
