// The application last in front on a real X server of the test's own, with openbox. The checks run
// in a child process on that server, so that the child's own windows are windows of this program.
#include "platform/LastForeignApplication.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "support/EventLoop.h"
#include "support/PrivateXServer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {
const char *kChildVariable = "PARLUNE_FOREIGN_APP_CHILD";

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

QByteArray xdotool(const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput().trimmed();
}

// Asks the window manager to activate `window` until `source` reports `pid` in front.
bool activate(const FrontmostApplication &source, const QByteArray &window, qint64 pid)
{
    return EventLoop::runUntil(
        [&] {
            const auto app = source.frontmost();
            if (app && app->pid == pid)
                return true;
            xdotool({QStringLiteral("windowactivate"), QString::fromLatin1(window)});
            EventLoop::runFor(100);
            return false;
        },
        20000);
}

class PlainWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkGray); }
};
} // namespace

TEST(LastForeignApplication, OnAPrivateServer)
{
    if (inChild())
        GTEST_SKIP() << "runs the checks below in the child";
    if (qEnvironmentVariableIsEmpty("PARLUNE_PASTE_TARGET") || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and ctest";
    PrivateXServer server(QSize(1024, 768));
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();

    QByteArray output;
    const int exitCode = server.runTests(QStringLiteral("OnItsOwnDesktop.*"), QString::fromLatin1(kChildVariable), &output);
    std::cout << output.toStdString();
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(OnItsOwnDesktop, OurOwnWindowsAreNeverTheApplicationInFront)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the child of LastForeignApplication.OnAPrivateServer";
    X11FrontmostApplication frontmost;
    QList<qint64> activations;
    QObject::connect(&frontmost, &FrontmostApplication::activated,
                     [&](const FrontmostApplication::App &app) { activations.append(app.pid); });
    LastForeignApplication last(frontmost);
    EXPECT_FALSE(last.last()); // an empty desktop

    QProcess other;
    other.start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), {});
    ASSERT_TRUE(other.waitForStarted(10000));
    ASSERT_TRUE(EventLoop::runUntil([&] { return other.readAllStandardOutput().contains("READY"); }, 20000));
    const QByteArray otherWindow =
        xdotool({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(other.processId())}).split('\n').value(0);
    ASSERT_FALSE(otherWindow.isEmpty());
    ASSERT_TRUE(activate(frontmost, otherWindow, other.processId()));
    ASSERT_TRUE(EventLoop::runUntil([&] { return last.last().has_value(); }));
    const FrontmostApplication::App seen = *last.last();
    EXPECT_EQ(seen.pid, other.processId());
    EXPECT_FALSE(seen.name.isEmpty());

    // One of our windows takes the focus, as the pill does: the other application stays the last.
    PlainWindow ours;
    ours.setGeometry(100, 100, 300, 200);
    ours.show();
    ASSERT_TRUE(EventLoop::runUntil([&] { return ours.isExposed(); }, 10000));
    const qint64 ourPid = QCoreApplication::applicationPid();
    ASSERT_TRUE(activate(frontmost, QByteArray::number(ours.winId()), ourPid));
    ASSERT_TRUE(EventLoop::runUntil([&] { return activations.contains(ourPid); }));
    ASSERT_TRUE(last.last());
    EXPECT_EQ(last.last()->pid, other.processId());
    EXPECT_EQ(last.last()->name, seen.name);

    // A watcher made while our window is in front starts with nothing rather than with us.
    LastForeignApplication late(frontmost);
    EXPECT_FALSE(late.last());

    other.terminate();
    other.waitForFinished(5000);
}
