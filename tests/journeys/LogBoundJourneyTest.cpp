// Another process of the user's writes long lines to the app's socket, over one connection: the
// app's log grows by a bounded number of bytes, however much arrives, and the app still takes a
// link afterwards.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <string>

namespace {
QString socketPath(AppJourney &journey)
{
    return QDir(journey.environment().value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(QStringLiteral("parlune.sock"));
}

// A line that is a URL (a scheme of its own, for each line) of `bytes` with its line break.
QByteArray longLine(int index, qint64 bytes)
{
    QByteArray line = "s" + QByteArray::number(index) + "x";
    line += QByteArray(bytes - line.size() - 3, 'b');
    return line + ":x\n";
}
} // namespace

TEST(LogBoundJourney, LongLinesOverTheSocketGrowTheLogByABoundedNumberOfBytes)
{
    struct Case {
        const char *name;
        qint64 lineBytes;
        int lines;
    };
    // About 12 MB each: lines as long as the socket takes one (64 KiB), and lines of 1 MB.
    const Case cases[] = {
        {"lines of 64 KiB", 64 * 1024, 190},
        {"lines of 1 MB", 1024 * 1024, 12},
    };
    // What one source may write in ten seconds, with room for the app's own lines meanwhile.
    constexpr qsizetype bound = 512 * 1024;

    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();

    int marker = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = journey.log().size();
        QLocalSocket socket;
        socket.connectToServer(socketPath(journey));
        ASSERT_TRUE(socket.waitForConnected(5000)) << socket.errorString().toStdString();
        for (int i = 0; i < c.lines; ++i)
            socket.write(longLine(i, c.lineBytes));
        // A link the app logs, after the rest: on the same connection while the app keeps it, else
        // on a new one. Once it is in the log, so is whatever the long lines made.
        const QByteArray link = QByteArray("parlune://bound/") + QByteArray::number(++marker) + "\n";
        socket.write(link);
        const QByteArray logged = "Brenvoll AppDelegate: URL event for scheme parlune";
        const auto loggedTimes = [&] { return journey.log().mid(before).count(logged); };
        ASSERT_TRUE(EventLoop::runUntil([&] { return loggedTimes() > 0 || socket.state() == QLocalSocket::UnconnectedState; }, 120000))
            << journey.appState().toStdString();
        if (loggedTimes() == 0) {
            QLocalSocket again;
            again.connectToServer(socketPath(journey));
            ASSERT_TRUE(again.waitForConnected(5000)) << again.errorString().toStdString();
            again.write(link);
            ASSERT_TRUE(again.waitForBytesWritten(5000));
            ASSERT_TRUE(EventLoop::runUntil([&] { return loggedTimes() > 0; }, 30000)) << journey.appState().toStdString();
        }
        socket.abort();
        const qsizetype grown = journey.log().size() - before;
        EXPECT_LE(grown, bound) << "the log grew by " << grown << " bytes; its last lines:\n"
                                << journey.log().right(2000).toStdString();
        ASSERT_EQ(journey.appState(), QStringLiteral("running"));
    }
    EXPECT_EQ(journey.terminate(), 0) << journey.log().right(4000).toStdString();
}
