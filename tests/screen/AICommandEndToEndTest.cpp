// Tap left Control over another application's window: the screen and its accessibility text go
// to the model (a local server standing in for Anthropic), and the cleaned answer lands in the
// focused field, or on the clipboard with a notification when the focus is on a button.
#include "app/cloud/ClaudeClient.h"
#include "companion/CompanionCommandIndicator.h"
#include "companion/CompanionManager.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/PasteDelivery.h"
#include "dictation/SystemPaste.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "platform/linux/DBusUserNotificationCenter.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XFixesCursorVisibility.h"
#include "platform/linux/XInputKeyEventSource.h"
#include "screen/AICommandSession.h"
#include "screen/ScreenCapture.h"
#include "support/AnthropicRequest.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/FakeProxy.h"
#include "support/LogCapture.h"
#include "support/PasteTarget.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"
#include "voice/keys/FnTapDetector.h"
#include "voice/recognition/LocalWhisperClient.h"
#include "voice/recording/MicPermissionGate.h"

#include "platform/Clock.h"

#include <QAudioDevice>
#include <QDBusConnectionInterface>
#include <QMediaDevices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using json = nlohmann::json;

namespace {
const QString kReply = QStringLiteral("I can see a form.\n\nHi Sam — thanks; however, **no**.");
const QString kCleaned = QStringLiteral("Hi Sam, thanks. However, no.");

QString readClipboardWithXclip()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    EventLoop::runUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

bool hasImage(const FakeProxy::Request &request)
{
    const json content = request.json()["messages"].back()["content"];
    if (!content.is_array())
        return false;
    for (const json &block : content) {
        if (block.value("type", std::string()) == "image")
            return block["source"]["media_type"] == "image/jpeg" && !block["source"]["data"].get<std::string>().empty();
    }
    return false;
}

// The desktop, the accessibility bus, the notification server, the key detector and the session.
class AICommandEndToEnd : public ::testing::Test
{
protected:
    // One accessibility bus and notification server for the suite: the server's connection is
    // named, so a second bus would find the first one's connection.
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PARLUNE_A11Y_TARGET"))
            return;
        bus = new ChildProcess;
        address = startPrivateSessionBus(*bus);
        if (address.isEmpty()) {
            setupError = "the session bus did not start";
            return;
        }
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        launcher = new ChildProcess;
        launcher->process.setProcessEnvironment(env);
        launcher->process.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        connection = new QDBusConnection(QDBusConnection::connectToBus(address, QStringLiteral("ai-command-e2e")));
        if (!EventLoop::runUntil([] { return connection->interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }, 30000)) {
            setupError = "the accessibility bus did not start";
            return;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        trust = new AtspiAccessibilityTrust(*connection);
        // The launcher may still be coming up on a busy machine.
        if (!EventLoop::runUntil([] { return trust->requestAccess(); }, 30000)) {
            setupError = "accessibility could not be switched on";
            return;
        }
        notificationServer = new FakeNotificationServer(QStringList{QStringLiteral("body"), QStringLiteral("body-markup")});
        ready = notificationServer->isRegistered();
        if (!ready)
            setupError = "the notification server did not register";
    }
    static void TearDownTestSuite()
    {
        delete notificationServer;
        delete trust;
        if (connection) {
            delete connection;
            QDBusConnection::disconnectFromBus(QStringLiteral("ai-command-e2e"));
        }
        delete launcher;
        delete bus;
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PARLUNE_A11Y_TARGET"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh and ctest)";
        for (const char *tool : {"xdotool", "xclip", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
                GTEST_SKIP() << "missing " << tool;
        }
        ASSERT_TRUE(ready) << setupError;
        notificationServer->shown.clear();
        notifications = std::make_unique<DBusUserNotificationCenter>(*connection);

        qputenv("ANTHROPIC_API_KEY", "sk-ant-e2e-key");
        proxy.route("POST", QStringLiteral("/v1/messages"), [](const FakeProxy::Request &) {
            return FakeProxy::Response::sse(FakeProxy::anthropicEvents({kReply.left(20), kReply.mid(20)}));
        });
        SystemPaste::install(&pasteKeys);
        SystemPaste::setLastPasteAt(std::nullopt);

        AICommandSession::Services services;
        services.whisper = &whisper;
        services.claude = &claude;
        services.screenCapture = &capture;
        services.indicator = &indicator;
        services.paste = &PasteDelivery::paste;
        services.keepCopied = &PasteDelivery::keepCopied;
        services.snapshot = [this] { return ScreenContextCapture::capture(trust, &frontmost, &reader); };
        services.cursor = &cursor;
        services.notifications = notifications.get();
        services.frontmost = &frontmost;
        session = std::make_unique<AICommandSession>(std::move(services));

        detector.setWatchedKey(ActivationKey::LeftControl);
        detector.onTap = [this] { session->triggerSilent(); };
        detector.onHoldStart = [this] { session->begin(); };
        detector.onHoldEnd = [this] { session->end(); };
        detector.onShiftHoldStart = nullptr;
        detector.onShiftHoldEnd = nullptr;
        detector.install();
    }

    void TearDown() override
    {
        detector.uninstall();
        SystemPaste::install(nullptr);
        qunsetenv("ANTHROPIC_API_KEY");
        session.reset();
        notifications.reset();
    }

    // Starts `program` as an accessible application and waits until it is in front.
    bool startTarget(const QString &program, const QStringList &arguments = {})
    {
        QProcessEnvironment targetEnv = env;
        targetEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        target.process.setProcessEnvironment(targetEnv);
        QObject::connect(&target.process, &QProcess::readyReadStandardOutput, [this] {
            targetOutput += target.process.readAllStandardOutput();
        });
        target.process.start(program, arguments);
        if (!target.process.waitForStarted())
            return false;
        return EventLoop::runUntil(
            [&] {
                const auto app = frontmost.frontmost();
                if (app && app->pid == target.process.processId())
                    return true;
                runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                                QString::number(target.process.processId()), QStringLiteral("windowactivate")});
                EventLoop::runFor(100);
                return false;
            },
            20000);
    }

    // The paste target's field as it last reported it.
    QString targetField() const { return lastReportedText(targetOutput); }

    // Waits until the accessibility bus shows `role` as the focused element of the target.
    bool focusedRoleIs(const QString &role)
    {
        QString seen;
        const bool found = EventLoop::runUntil(
            [&] {
                seen = EventLoop::await(ScreenContextCapture::capture(trust, &frontmost, &reader), 15000).focusedRole;
                return seen == role;
            },
            15000);
        if (!found)
            ADD_FAILURE() << "focused role: " << seen.toStdString();
        return found;
    }

    void tapLeftControl() { runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Control_L")}); }

    QList<FakeProxy::Request> modelRequests() const { return proxy.requestsTo(QStringLiteral("/v1/messages")); }

    static inline ChildProcess *bus = nullptr;
    static inline ChildProcess *launcher = nullptr;
    static inline QString address;
    static inline QProcessEnvironment env;
    static inline QDBusConnection *connection = nullptr;
    static inline AtspiAccessibilityTrust *trust = nullptr;
    static inline FakeNotificationServer *notificationServer = nullptr;
    static inline bool ready = false;
    static inline const char *setupError = "";
    ChildProcess target;
    std::unique_ptr<DBusUserNotificationCenter> notifications;
    QByteArray targetOutput;
    FakeProxy proxy;
    ClaudeClient claude{ClaudeClient::Options{proxy.url(QStringLiteral("/v1/messages")), nullptr}};
    LocalWhisperClient whisper{[] { return std::make_unique<PocketSphinxEngine>(); }, [] { return QString(); }};
    X11ScreenGrabber grabber;
    ScreenCapture capture{&grabber, Clock::system()};
    CompanionManager companion;
    CompanionCommandIndicator indicator{&companion};
    XFixesCursorVisibility cursor;
    X11FrontmostApplication frontmost;
    AtspiAccessibilityReader reader;
    X11PasteKeystroke pasteKeys;
    XInputKeyEventSource keys;
    FnTapDetector detector{&keys};
    std::unique_ptr<AICommandSession> session;
};
} // namespace

TEST_F(AICommandEndToEnd, TapOverATextFieldPastesTheCleanedAnswer)
{
    ASSERT_TRUE(startTarget(qEnvironmentVariable("PARLUNE_PASTE_TARGET")));
    ASSERT_TRUE(focusedRoleIs(QStringLiteral("AXTextField")));
    LogCapture log;

    tapLeftControl();
    ASSERT_TRUE(EventLoop::runUntil([&] { return targetField() == kCleaned; }, 30000)) << targetField().toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return !session->isRunning(); }, 10000));
    EXPECT_TRUE(EventLoop::runUntil([&] { return readClipboardWithXclip() == kCleaned; }, 10000))
        << readClipboardWithXclip().toStdString();

    ASSERT_EQ(modelRequests().size(), 1);
    const FakeProxy::Request &request = modelRequests().first();
    EXPECT_TRUE(hasImage(request));
    EXPECT_TRUE(AnthropicRequest::system(request).contains(QStringLiteral("\nFocused field role: AXTextField\n")));
    EXPECT_TRUE(AnthropicRequest::system(request).contains(QStringLiteral("THE USER DID NOT SPEAK.")));
    EXPECT_TRUE(log.contains(QStringLiteral("AI Command: pasted at cursor + clipboard (role=AXTextField)")));

    const auto &history = ClipboardHistory::shared().entries();
    ASSERT_FALSE(history.isEmpty());
    EXPECT_EQ(history.first().text, kCleaned);
    EXPECT_EQ(history.first().source, QStringLiteral("AI Answer"));
    EXPECT_EQ(std::count_if(history.begin(), history.end(), [](const ClipboardEntry &e) { return e.text == kCleaned; }), 1);
    EXPECT_TRUE(notificationServer->shown.isEmpty());
    EXPECT_FALSE(companion.isAICommandActive());
}

TEST_F(AICommandEndToEnd, TapOverAButtonCopiesAndNotifies)
{
    ASSERT_TRUE(startTarget(qEnvironmentVariable("PARLUNE_A11Y_TARGET")));
    ASSERT_TRUE(focusedRoleIs(QStringLiteral("AXTextField")));
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    ASSERT_TRUE(focusedRoleIs(QStringLiteral("AXButton")));
    LogCapture log;
    const QString answer = QStringLiteral("Tom & Jerry <b>") + QString(300, u'x');
    proxy.route("POST", QStringLiteral("/v1/messages"), [answer](const FakeProxy::Request &) {
        return FakeProxy::Response::sse(FakeProxy::anthropicEvents({answer}));
    });

    tapLeftControl();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !notificationServer->shown.isEmpty(); }, 30000));
    const FakeNotificationServer::Shown shown = notificationServer->shown.first();
    EXPECT_EQ(shown.summary, QStringLiteral("Parlune — answer copied"));
    // The first 120 characters, escaped for a server that reads markup.
    EXPECT_EQ(shown.body, QStringLiteral("Tom &amp; Jerry &lt;b&gt;") + QString(120 - 15, u'x'));
    for (const QString &action : shown.actions)
        EXPECT_FALSE(action.contains(QStringLiteral("Jerry")));
    for (const QVariant &hint : shown.hints)
        EXPECT_FALSE(hint.toString().contains(QStringLiteral("Jerry")));
    EXPECT_TRUE(shown.hints.value(QStringLiteral("suppress-sound")).toBool());
    EXPECT_TRUE(log.contains(QStringLiteral("AI Command: clipboard-only delivery (role=AXButton)")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return readClipboardWithXclip() == answer; }, 10000));
    EXPECT_TRUE(AnthropicRequest::system(modelRequests().first()).contains(QStringLiteral("\nFocused field role: AXButton\n")));

    // The form's field is still empty.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab")});
    ASSERT_TRUE(focusedRoleIs(QStringLiteral("AXTextField")));
    EXPECT_TRUE(EventLoop::await(ScreenContextCapture::capture(trust, &frontmost, &reader), 15000).focusedValue.isEmpty());
}

// A GTK password field: the answer would become the password. Nothing is pasted; the user is told
// why, and the answer waits on the clipboard.
TEST_F(AICommandEndToEnd, TapOverAPasswordFieldPastesNothingAndSaysWhy)
{
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Gtk', '3.0')")}) != 0)
        GTEST_SKIP() << "needs python3-gi and GTK 3 (scripts/test-packages.txt)";
    ASSERT_TRUE(startTarget(python, {qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/tests/support/password-form/password_form.py")}));
    ScreenContextCapture::Snapshot seen;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            seen = EventLoop::await(ScreenContextCapture::capture(trust, &frontmost, &reader), 15000);
            return seen.focusedIsSecret;
        },
        15000))
        << "the password field to have the focus, role " << seen.focusedRole.toStdString();
    EXPECT_EQ(seen.focusedRole, QStringLiteral("AXTextField"));
    LogCapture log;

    tapLeftControl();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !notificationServer->shown.isEmpty(); }, 30000)) << "the notification";
    EXPECT_EQ(notificationServer->shown.first().summary, AICommandSession::passwordFieldTitle);
    EXPECT_EQ(notificationServer->shown.first().body, AICommandSession::passwordFieldBody + kCleaned);
    EXPECT_TRUE(log.contains(QStringLiteral("AI Command: the focused field takes a password — clipboard only, nothing pasted")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !session->isRunning(); }, 10000));
    EXPECT_TRUE(EventLoop::runUntil([&] { return readClipboardWithXclip() == kCleaned; }, 10000));

    // What the user types next lands alone: no answer came before it, none follows it.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("pw")});
    ASSERT_TRUE(EventLoop::runUntil([&] { return targetField() == QStringLiteral("pw"); }, 10000)) << targetField().toStdString();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("!")});
    ASSERT_TRUE(EventLoop::runUntil([&] { return targetField() == QStringLiteral("pw!"); }, 10000)) << targetField().toStdString();
}

TEST_F(AICommandEndToEnd, HoldWithSpeechSendsTheSpokenInstruction)
{
    if (QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "no audio input";
    for (const char *tool : {"paplay", "espeak-ng", "sox"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
            GTEST_SKIP() << "missing " << tool;
    }
    MicPermissionGate::resetForTesting();
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    EventLoop::await(whisper.ensureLoaded(), 120000);
    ASSERT_EQ(whisper.status().kind, LocalWhisperClient::Status::Kind::Ready) << whisper.statusText().toStdString();
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("instruction.wav"));
    QString error;
    ASSERT_TRUE(SpeechClip::make(QStringLiteral("please order a pizza"), clip, 130, &error)) << error.toStdString();
    ASSERT_TRUE(startTarget(qEnvironmentVariable("PARLUNE_PASTE_TARGET")));
    ASSERT_TRUE(focusedRoleIs(QStringLiteral("AXTextField")));

    runTool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Control_L")});
    const bool recording = EventLoop::runUntil([&] { return session->isRecording(); }, 20000);
    if (recording) {
        EventLoop::runFor(300);
        runTool(QStringLiteral("paplay"), {clip}, 60000);
        EventLoop::runFor(400);
    }
    runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Control_L")});
    ASSERT_TRUE(recording);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !modelRequests().isEmpty(); }, 90000));
    const QString userText = AnthropicRequest::userText(modelRequests().first());
    // What the small recogniser makes of the clip varies under load ("order a pizza" has come back
    // as "the lord or the sun"); its accuracy is the live speech test's business. Here the words
    // it heard must reach the model as the spoken instruction.
    const QStringList lines = userText.split(u'\n');
    ASSERT_GE(lines.size(), 2) << userText.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("USER SPOKE"))) << userText.toStdString();
    EXPECT_GE(lines.at(1).split(u' ', Qt::SkipEmptyParts).size(), 2) << userText.toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return targetField() == kCleaned; }, 30000)) << targetField().toStdString();
}
