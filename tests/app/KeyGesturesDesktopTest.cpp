// The launched application's key gestures, pressed with xdotool over a text field of another
// program: what lands in that field, what the clipboard holds, and which windows pop up.
#include "app/AppDelegate.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/CursorVisibility.h"
#include "platform/UserDefaults.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11HotkeyGrabber.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/linux/XInputKeyEventSource.h"
#include "support/EventLoop.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/PasteTarget.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"
#include "voice/keys/ActivationKeyStore.h"
#include "voice/keys/HotkeyGate.h"
#include "voice/recording/MicPermissionGate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class NoCursor final : public CursorVisibility
{
public:
    void hide() override {}
    void unhide() override {}
};

QString readClipboardWithXclip()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    EventLoop::runUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Visible windows of the process: the field's window, plus any menu it popped up.
int visibleWindowsOf(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                             QString::number(pid)});
    EventLoop::runUntil([&] { return search.state() == QProcess::NotRunning; }, 10000);
    return int(QString::fromUtf8(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size());
}

class KeyGesturesDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PARLUNE_PASTE_TARGET"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh) and ctest";
        for (const char *tool : {"xdotool", "xclip", "paplay", "espeak-ng", "sox"}) {
            if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
                GTEST_SKIP() << "missing " << tool;
        }
        clearDefaults();
        MicPermissionGate::resetForTesting();
        MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
        SpeechEngine::setDefaultFactory([] { return std::make_unique<PocketSphinxEngine>(); });
        SpeechRecognizer::setSharedService(std::make_shared<PocketSphinxRecognizer::Service>());
    }
    void TearDown() override
    {
        if (app)
            app->applicationWillTerminate();
        app.reset();
        clearDefaults();
    }

    static void clearDefaults()
    {
        UserDefaults &defaults = UserDefaults::standard();
        defaults.remove(OnboardingWindowController::completedKey);
        defaults.remove(OnboardingWindowController::legacyCompletedKey);
        defaults.remove(ActivationKeyStore::defaultsKey);
    }

    void launch()
    {
        AppDelegate::Services services;
        services.notifications = &notifications;
        services.keys = &keys;
        services.hotkeys = &hotkeys;
        services.cursor = &cursor;
        services.frontmost = &frontmost;
        services.pasteKeys = &pasteKeys;
        app = std::make_unique<AppDelegate>(services);
        app->applicationDidFinishLaunching();
    }

    FakeUserNotificationCenter notifications;
    XInputKeyEventSource keys;
    X11HotkeyGrabber hotkeys;
    NoCursor cursor;
    X11FrontmostApplication frontmost;
    X11PasteKeystroke pasteKeys;
    std::unique_ptr<AppDelegate> app;
};

TEST_F(KeyGesturesDesktop, HoldingTheDefaultKeyDictatesIntoTheFieldAndOpensNoMenu)
{
    if (QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "no audio input";
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("speech.wav"));
    QString error;
    ASSERT_TRUE(SpeechClip::make(QStringLiteral("I would like to order a pizza"), clip, 130, &error)) << error.toStdString();

    UserDefaults::standard().setValue(OnboardingWindowController::completedKey, true);
    launch();
    app->hotkeyGate().isSignedIn = [] { return true; };
    PasteTarget target;
    ASSERT_TRUE(target.startInFront(frontmost));
    ASSERT_EQ(visibleWindowsOf(target.process.processId()), 1);

    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), XInputKeyEventSource::fnKeysymName()}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return app->isWaveformLevelTimerRunning(); }, 20000));
    EXPECT_EQ(visibleWindowsOf(target.process.processId()), 1) << "the focused program saw the key";
    EventLoop::runFor(300);
    ASSERT_TRUE(runTool(QStringLiteral("paplay"), {clip}, 60000));
    EventLoop::runFor(400);
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), XInputKeyEventSource::fnKeysymName()}));

    ASSERT_TRUE(EventLoop::runUntil([&] { target.read(); return !target.text.isEmpty(); }, 90000))
        << "nothing reached the field";
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(target.text, keyWords), 2) << target.text.toStdString();
    EXPECT_EQ(visibleWindowsOf(target.process.processId()), 1);

    // Another activation key gives the stand-in back: the focused program gets it again.
    ActivationKeyStore::setCurrent(ActivationKey::RightCommand);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), XInputKeyEventSource::fnKeysymName()}));
    EXPECT_TRUE(EventLoop::runUntil([&] { return visibleWindowsOf(target.process.processId()) == 2; }, 10000));
}

TEST_F(KeyGesturesDesktop, ARefusedAICommandHoldPastesNothingAndKeepsTheClipboard)
{
    launch();
    PasteTarget target;
    ASSERT_TRUE(target.startInFront(frontmost));
    const QString kept = QStringLiteral("the user's own clipboard");
    QGuiApplication::clipboard()->setText(kept);
    ASSERT_TRUE(EventLoop::runUntil([&] { return readClipboardWithXclip() == kept; }, 10000));

    // Before onboarding the key does nothing; after it, signed out, the gate refuses.
    for (const bool onboarded : {false, true}) {
        UserDefaults::standard().setValue(OnboardingWindowController::completedKey, onboarded);
        for (const int holdMs : {500, 1200}) {
            SCOPED_TRACE(testing::Message() << "onboarded " << onboarded << ", hold " << holdMs << " ms");
            ASSERT_TRUE(EventLoop::runUntil([&] {
                const auto app = frontmost.frontmost();
                if (app && app->pid == target.process.processId())
                    return true;
                xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(target.process.processId()), QStringLiteral("windowactivate")});
                return false;
            }, 20000));
            ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Control_L")}));
            EventLoop::runFor(holdMs);
            ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")}));
            EventLoop::runFor(3000);
            target.read();
            EXPECT_EQ(target.text, QString());
            EXPECT_EQ(readClipboardWithXclip(), kept);
        }
    }
    // The refusals after onboarding told the user to sign in.
    ASSERT_FALSE(notifications.posted.isEmpty());
    EXPECT_TRUE(notifications.posted.constFirst().body.startsWith(QStringLiteral("AI Command is locked.")));
}

} // namespace
