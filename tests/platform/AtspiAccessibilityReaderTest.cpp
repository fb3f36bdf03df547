// The snapshot over real AT-SPI: a private session bus with the accessibility bus launched on
// it, and a Qt form in a process of its own as the frontmost application.
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "screen/AICommandAnswer.h"
#include "screen/ScreenContextCapture.h"
#include "platform/Graphemes.h"

#include "support/AccessibilityBus.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

#undef signals
#include <atspi/atspi.h>

namespace {
TEST(AtspiRoles, MappedToThePromptVocabulary)
{
    struct Case {
        AtspiRole role;
        bool editable;
        bool multiLine;
        const char *expected;
    };
    const Case cases[] = {
        {ATSPI_ROLE_ENTRY, true, false, "AXTextField"},
        {ATSPI_ROLE_PASSWORD_TEXT, true, false, "AXTextField"},
        {ATSPI_ROLE_TEXT, true, false, "AXTextField"}, // Qt's line edit: neither single- nor multi-line
        {ATSPI_ROLE_TEXT, true, true, "AXTextArea"},
        {ATSPI_ROLE_DOCUMENT_TEXT, true, true, "AXTextArea"},
        {ATSPI_ROLE_COMBO_BOX, true, false, "AXComboBox"},
        {ATSPI_ROLE_EDITBAR, true, false, "AXTextEditor"},
        {ATSPI_ROLE_DOCUMENT_WEB, false, false, "AXWebArea"},
        {ATSPI_ROLE_DOCUMENT_FRAME, false, false, "AXWebArea"},
        {ATSPI_ROLE_TERMINAL, false, false, "AXTerminal"},
        {ATSPI_ROLE_PUSH_BUTTON, false, false, "AXButton"},
        {ATSPI_ROLE_LINK, false, false, "AXLink"},
        {ATSPI_ROLE_CHECK_BOX, false, false, "AXCheckBox"},
        // What the user can type into is a field whatever the toolkit calls it: a web page's
        // rich-text field, a document's paragraph, a spreadsheet cell being edited.
        {ATSPI_ROLE_SECTION, true, true, "AXTextArea"},
        {ATSPI_ROLE_SECTION, false, false, "AXSection"},
        {ATSPI_ROLE_PARAGRAPH, true, false, "AXTextField"},
        {ATSPI_ROLE_PARAGRAPH, false, true, "AXTextArea"},
        {ATSPI_ROLE_TABLE_CELL, true, true, "AXTextArea"},
        {ATSPI_ROLE_TERMINAL, true, true, "AXTerminal"},
        {ATSPI_ROLE_DOCUMENT_WEB, true, true, "AXWebArea"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AtspiAccessibilityReader::axRole(c.role, c.editable, c.multiLine), QString::fromLatin1(c.expected))
            << c.expected;
}

int xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

TEST(AtspiAccessibilityReader, ReadsAQtFormOnARealBus)
{
    if (qEnvironmentVariableIsEmpty("PARLUNE_A11Y_TARGET"))
        GTEST_SKIP() << "run through ctest";
    ChildProcess bus;
    const QString address = startPrivateSessionBus(bus);
    ASSERT_FALSE(address.isEmpty());
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("a11y-fixture"));
    ASSERT_TRUE(connection.isConnected());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    // Without the accessibility bus running before the application starts, the application
    // never shows up on it.
    ChildProcess launcher;
    ASSERT_TRUE(startAccessibilityBus(launcher, connection, env));
    // libatspi finds the accessibility bus through the session bus named here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    AtspiAccessibilityTrust trust(connection);
    // The desktop switch that turns accessibility on.
    ASSERT_TRUE(EventLoop::runUntil([&] { return trust.requestAccess(); }, 30000));

    ChildProcess target;
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    target.process.setProcessEnvironment(env);
    target.process.start(qEnvironmentVariable("PARLUNE_A11Y_TARGET"), {});
    ASSERT_TRUE(target.process.waitForStarted());
    X11FrontmostApplication frontmost;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            const auto app = frontmost.frontmost();
            return app && app->pid == target.process.processId();
        },
        10000));

    AtspiAccessibilityReader reader;
    auto snapshot = [&] { return EventLoop::await(ScreenContextCapture::capture(&trust, &frontmost, &reader), 15000); };
    ASSERT_EQ(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                       QStringLiteral("12 Harbour Road")}),
              0);
    ScreenContextCapture::Snapshot seen;
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            seen = snapshot();
            return seen.focusedValue == QStringLiteral("12 Harbour Road");
        },
        10000))
        << seen.focusedValue.toStdString();
    EXPECT_EQ(seen.appName, frontmost.frontmost()->name);
    EXPECT_FALSE(seen.appName.isEmpty());
    EXPECT_EQ(seen.focusedRole, QStringLiteral("AXTextField"));
    EXPECT_TRUE(seen.windowText.contains(QStringLiteral("Shipping address"))) << seen.windowText.toStdString();
    EXPECT_TRUE(seen.windowText.contains(QStringLiteral("12 Harbour Road")));
    EXPECT_FALSE(seen.windowText.contains(QStringLiteral("hunter2")));

    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab")}), 0);
    EXPECT_TRUE(EventLoop::runUntil([&] { return snapshot().focusedRole == QStringLiteral("AXButton"); }, 10000));

    // A real editor whose toolkit marks the containers around the text focused as well (a tab
    // page, a scroll area): the focused element is the text itself, so an answer is pasted.
    if (QStandardPaths::findExecutable(QStringLiteral("featherpad")).isEmpty()) {
        std::cout << "featherpad is not installed: the editor part is left out\n";
    } else {
        QTemporaryDir dir;
        const QString note = dir.filePath(QStringLiteral("note.txt"));
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Long enough that its start alone would fill the window text.
        file.write("Dear Ana,\nthe boxes arrive on Monday.\n");
        for (int i = 0; i < 3000; ++i)
            file.write(QStringLiteral("Inventory line %1: twelve crates of pears.\n").arg(i).toUtf8());
        file.write("P.S. the key is under the mat.\n");
        file.close();
        ChildProcess editor;
        editor.process.setProcessEnvironment(env);
        editor.process.start(QStringLiteral("featherpad"), {QStringLiteral("--standalone"), note});
        ASSERT_TRUE(editor.process.waitForStarted());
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
            20000));
        EXPECT_TRUE(EventLoop::runUntil(
            [&] {
                seen = snapshot();
                return seen.focusedValue.contains(QStringLiteral("the boxes arrive"));
            },
            15000))
            << seen.focusedRole.toStdString() << ": " << seen.focusedValue.toStdString();
        EXPECT_EQ(seen.focusedRole, QStringLiteral("AXTextArea"));
        EXPECT_EQ(AICommandAnswer::deliveryFor(seen.focusedRole, seen.appBundleID), AICommandAnswer::Delivery::Paste);

        // At the end of the document, the window text is what is around the cursor, not the
        // document's first pages; the editor's closed menus are not in it.
        ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")}), 0);
        EXPECT_TRUE(EventLoop::runUntil(
            [&] {
                seen = snapshot();
                return seen.windowText.contains(QStringLiteral("the key is under the mat"));
            },
            15000))
            << seen.windowText.left(400).toStdString();
        EXPECT_TRUE(seen.windowText.contains(QStringLiteral("Inventory line 2999: twelve crates of pears.")));
        EXPECT_FALSE(seen.windowText.contains(QStringLiteral("Dear Ana")));
        EXPECT_FALSE(seen.windowText.contains(QStringLiteral("Save As")));
        EXPECT_LE(Graphemes::count(seen.windowText), ScreenContextCapture::kMaxWindowCharacters);
    }

    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-fixture"));
}

TEST(AtspiAccessibilityReader, NoAccessibilityBusGivesTheEmptySnapshot)
{
    ChildProcess bus;
    const QString address = startPrivateSessionBus(bus);
    ASSERT_FALSE(address.isEmpty());
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("no-a11y"));
    AtspiAccessibilityTrust trust(connection);
    X11FrontmostApplication frontmost;
    AtspiAccessibilityReader reader;
    // Nothing is read from the programs; the name of the one in front, which the window manager
    // gives, may stand (another test's window can be in front on this display).
    const ScreenContextCapture::Snapshot seen = EventLoop::await(ScreenContextCapture::capture(&trust, &frontmost, &reader));
    EXPECT_TRUE(seen.focusedRole.isEmpty() && seen.focusedValue.isEmpty() && seen.windowText.isEmpty())
        << seen.focusedRole.toStdString() << " / " << seen.windowText.toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("no-a11y"));
}
} // namespace
