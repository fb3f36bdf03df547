// Dictation into a password field of a real GTK program, told apart by the real accessibility
// reader on a bus of the test's own: the words are pasted, and neither the log, the clipboard
// history nor the clipboard keeps them.
#include "dictation/ClipboardHistory.h"
#include "dictation/DictationLog.h"
#include "dictation/SystemPaste.h"
#include "dictation/VoiceSession.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/FakeDesktop.h"
#include "support/PasteTarget.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

QString python()
{
    // Debian's interpreter, which has the GTK bindings; another one on the PATH may not.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

void dictateIntoThePasswordForms(const QList<QStringList> &forms);

} // namespace

TEST(PasswordFieldDesktop, DictatedWordsArePastedIntoAGtkPasswordFieldAndKeptNowhere)
{
    // Each field gets the words, never what the clipboard held before: a GTK field as it pastes;
    // one that pastes as a browser does, a richer format asked for first and the text read a while
    // after that answer; one that first asks for a text format we do not give (that answer is no
    // read of the words); one that watches the clipboard, reading it whenever it changes hands,
    // and whose paste reads it only a second after the key (the read of the change is not the
    // paste's); and one slow at every step, as a browser on a loaded machine, which reads the text
    // once for the page and again, as long after, to insert it; and one that reads it at once,
    // asks for the formats, and reads it again a second later to insert it, as Chromium does.
    dictateIntoThePasswordForms({QStringList{}, QStringList{QStringLiteral("--rich-first"), QStringLiteral("700")},
                                 QStringList{QStringLiteral("--charset-first"), QStringLiteral("700")},
                                 QStringList{QStringLiteral("--watch-then-paste"), QStringLiteral("1000")},
                                 QStringList{QStringLiteral("--reads-twice"), QStringLiteral("400")},
                                 QStringList{QStringLiteral("--asks-between"), QStringLiteral("1000")}});
}

namespace {
void dictateIntoThePasswordForms(const QList<QStringList> &forms)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PARLUNE_SOURCE_DIR"))
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh and ctest)";
    for (const char *tool : {"xdotool", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << "missing " << tool;
    }
    if (QProcess::execute(python(), {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Gtk', '3.0')")}) != 0)
        GTEST_SKIP() << "needs python3-gi and GTK 3 (scripts/test-packages.txt)";

    ChildProcess bus;
    const QString address = startPrivateSessionBus(bus);
    ASSERT_FALSE(address.isEmpty());
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("password-field-fixture"));
    ASSERT_TRUE(connection.isConnected());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    ChildProcess launcher;
    ASSERT_TRUE(startAccessibilityBus(launcher, connection, env));
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    AtspiAccessibilityTrust trust(connection);
    ASSERT_TRUE(EventLoop::runUntil([&] { return trust.requestAccess(); }, 30000));

    for (const QStringList &formArguments : forms) {
        SCOPED_TRACE(formArguments.join(u' ').toStdString());
        ChildProcess form;
        QByteArray output;
        form.process.setProcessEnvironment(env);
        QObject::connect(&form.process, &QProcess::readyReadStandardOutput, [&] { output += form.process.readAllStandardOutput(); });
        form.process.start(python(), QStringList{qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/tests/support/password-form/password_form.py")}
                                         + formArguments);
        ASSERT_TRUE(form.process.waitForStarted());
        X11FrontmostApplication frontmost;
        ASSERT_TRUE(EventLoop::runUntil(
            [&] {
                const auto app = frontmost.frontmost();
                if (app && app->pid == form.process.processId())
                    return true;
                runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                                    QString::number(form.process.processId()), QStringLiteral("windowactivate")});
                EventLoop::runFor(100);
                return false;
            },
            20000))
            << "the form in front";

        AtspiAccessibilityReader reader;
        X11PasteKeystroke keys;
        SystemPaste::install(&keys);
        SystemPaste::setLastPasteAt(std::nullopt);
        FakePillPresenter pill;
        VoiceSession session{&pill, pill.model(), nullptr, {nullptr, &frontmost, &reader}};
        ASSERT_TRUE(EventLoop::runUntil([&] { return EventLoop::await(session.focusTakesPassword(), 15000); }, 20000))
            << "the accessibility bus to name the focused field a password field";

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const auto logSize = DictationLog::shared().entries().size();
        const auto historyBefore = ClipboardHistory::shared().entries();
        session.deliver(QStringLiteral("correct horse battery staple"), 2.0, EventLoop::await(session.focusTakesPassword(), 15000));
        EXPECT_TRUE(EventLoop::runUntil([&] { return lastReportedText(output) == QStringLiteral("correct horse battery staple"); }, 15000))
            << lastReportedText(output).toStdString();
        EXPECT_TRUE(EventLoop::runUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("before"); }, 10000))
            << QGuiApplication::clipboard()->text().toStdString();
        EventLoop::runFor(50); // the queued history record, were there one
        EXPECT_EQ(DictationLog::shared().entries().size(), logSize);
        EXPECT_EQ(ClipboardHistory::shared().entries(), historyBefore);
        SystemPaste::install(nullptr);
    }

    SystemPaste::install(nullptr);
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    QDBusConnection::disconnectFromBus(QStringLiteral("password-field-fixture"));
}
} // namespace
