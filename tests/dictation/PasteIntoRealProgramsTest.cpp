// Pastes into real programs from the distribution, each on an X server of the test's own (so no
// other test's keys or clipboard get in the way): terminals whose shell runs a raw `cat` that
// writes down every byte it gets, and an editor while a clipboard manager runs. The checks run in
// a child process on that server, so that this process's clipboard is the one the programs see.
#include "dictation/ClipboardHistory.h"
#include "dictation/SystemPaste.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/PasteTarget.h"
#include "support/PrivateXServer.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {
const char *kChildVariable = "PARLUNE_PASTE_PROGRAMS_CHILD";

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

bool has(const char *program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

void runOnPrivateServer(const QString &filter)
{
    if (!has("Xvfb") || !has("openbox") || !has("xdotool"))
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
    PrivateXServer server(QSize(1024, 768));
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    QByteArray output;
    const int exitCode = server.runTests(filter, QString::fromLatin1(kChildVariable), &output);
    std::cout << output.toStdString();
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_FALSE(output.contains("[  FAILED  ]"));
}

// The real key sender and active-window reader, installed as the app installs them.
class RealPaste
{
public:
    RealPaste()
    {
        FrontmostApplication::install(&frontmost);
        SystemPaste::install(&keys);
        SystemPaste::setLastPasteAt(std::nullopt);
    }
    ~RealPaste()
    {
        SystemPaste::install(nullptr);
        FrontmostApplication::install(nullptr);
    }

    // Activates the window of `pid` until it is the one in front.
    bool bringToFront(qint64 pid)
    {
        return EventLoop::runUntil(
            [&] {
                const auto app = frontmost.frontmost();
                if (app && app->pid == pid)
                    return true;
                xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(pid), QStringLiteral("windowactivate")});
                EventLoop::runFor(200);
                return false;
            },
            30000);
    }

    // What the dictation road does with a transcript for another program: copy, then paste.
    static void deliver(const QString &text)
    {
        SystemPaste::copy(text);
        SystemPaste::type(text, true);
    }

    X11FrontmostApplication frontmost;
    X11PasteKeystroke keys;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(PasteIntoRealPrograms, Terminals)
{
    if (inChild())
        GTEST_SKIP() << "runs in the child";
    runOnPrivateServer(QStringLiteral("InRealPrograms.Terminals"));
}

TEST(PasteIntoRealPrograms, AnEditorWithAClipboardManager)
{
    if (inChild())
        GTEST_SKIP() << "runs in the child";
    runOnPrivateServer(QStringLiteral("InRealPrograms.AnEditorWithAClipboardManager"));
}

TEST(InRealPrograms, Terminals)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the child of PasteIntoRealPrograms";
    // An X toolkit terminal that pastes the primary selection, and a VTE one.
    const struct {
        const char *program;
        QStringList arguments; // before the shell command
    } terminals[] = {
        {"xterm", {QStringLiteral("-e")}},
        {"lxterminal", {QStringLiteral("--no-remote"), QStringLiteral("-e")}},
    };
    int tried = 0;
    for (const auto &terminal : terminals) {
        if (!has(terminal.program)) {
            std::cout << terminal.program << " is not installed: left out\n";
            continue;
        }
        ++tried;
        SCOPED_TRACE(terminal.program);
        QTemporaryDir dir;
        const QString received = dir.filePath(QStringLiteral("received"));
        const QString script = dir.filePath(QStringLiteral("shell.sh"));
        {
            // The terminal line in raw mode: the shell's cat writes down every byte the paste sent,
            // a control byte included.
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nstty raw -echo\nexec cat > \"$1\"\n");
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QFile::remove(received);
        RealPaste paste;
        ChildProcess child;
        QStringList arguments = terminal.arguments;
        if (QLatin1String(terminal.program) == QLatin1String("lxterminal"))
            arguments << script + u' ' + received; // one command line, which lxterminal splits
        else
            arguments << script << received;
        child.process.start(QString::fromLatin1(terminal.program), arguments);
        ASSERT_TRUE(child.process.waitForStarted(10000));
        ASSERT_TRUE(EventLoop::runUntil([&] { return QFile::exists(received); }, 30000)) << "the shell did not start";
        ASSERT_TRUE(paste.bringToFront(child.process.processId()));

        RealPaste::deliver(QStringLiteral("hello from parlune"));
        ASSERT_TRUE(EventLoop::runUntil([&] { return fileBytes(received).contains("parlune"); }, 10000))
            << "received: " << fileBytes(received).toHex().toStdString();
        // A chained insert gets its separating space, typed before the paste.
        RealPaste::deliver(QStringLiteral("and more"));
        ASSERT_TRUE(EventLoop::runUntil([&] { return fileBytes(received).contains("more"); }, 10000))
            << "received: " << fileBytes(received).toHex().toStdString();
        EventLoop::runFor(300);
        const QByteArray bytes = fileBytes(received);
        EXPECT_EQ(bytes, QByteArray("hello from parlune and more")) << bytes.toHex().toStdString();
        EXPECT_FALSE(bytes.contains('\x16'));
        // The clipboard afterwards holds the last text as it was dictated.
        ASSERT_TRUE(EventLoop::runUntil([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("and more"); }, 5000))
            << QGuiApplication::clipboard()->text().toStdString();
    }
    if (tried == 0)
        GTEST_SKIP() << "neither xterm nor lxterminal is installed";
}

TEST(InRealPrograms, AnEditorWithAClipboardManager)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the child of PasteIntoRealPrograms";
    if (!has("xfce4-clipman") || !has("xclip") || qEnvironmentVariableIsEmpty("PARLUNE_PASTE_TARGET"))
        GTEST_SKIP() << "needs xfce4-clipman, xclip and the paste target";
    // The manager keeps what was copied last and puts it back whenever the clipboard is emptied.
    ChildProcess manager;
    manager.process.start(QStringLiteral("xfce4-clipman"), {});
    ASSERT_TRUE(manager.process.waitForStarted(10000));
    EventLoop::runFor(1500);
    QProcess copy;
    copy.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    copy.write("copied word");
    copy.closeWriteChannel();
    ASSERT_TRUE(EventLoop::runUntil([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("copied word"); }, 10000));
    // xclip gives the clipboard up, and the manager takes over its entry; the user speaks a while
    // later.
    copy.terminate();
    copy.waitForFinished(3000);
    ASSERT_TRUE(EventLoop::runUntil([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("copied word"); }, 10000));
    EventLoop::runFor(1000);

    RealPaste paste;
    PasteTarget target;
    ASSERT_TRUE(target.startInFront(paste.frontmost));
    for (const QString &text : {QStringLiteral("the dictated words"), QStringLiteral("said next")}) {
        RealPaste::deliver(text);
        ASSERT_TRUE(EventLoop::runUntil(
            [&] {
                target.read();
                return target.text.endsWith(text);
            },
            10000))
            << "the editor holds: " << target.text.toStdString();
    }
    EventLoop::runFor(1500);
    target.read();
    EXPECT_EQ(target.text, QStringLiteral("the dictated words said next"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("said next"));
    // Our history has one entry per delivery, as delivered.
    const auto entries = ClipboardHistory::shared().entries();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.at(0).text, QStringLiteral("said next"));
    EXPECT_EQ(entries.at(1).text, QStringLiteral("the dictated words"));
}
