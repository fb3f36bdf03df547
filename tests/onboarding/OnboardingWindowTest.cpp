// The first-run window on the test desktop, driven with the pointer and the keyboard through its
// five steps: sizes, texts, the Back and primary buttons, the permission steps following the
// state, the Control-key demo, and finishing.
#include "app/AppearanceController.h"
#include "app/account/AuthSession.h"
#include "dictation/ClipboardHistory.h"
#include "onboarding/InstantAnswerDemoModel.h"
#include "onboarding/OnboardingState.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/AccessibilityAdvice.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/DesktopTerms.h"
#include "platform/UserDefaults.h"
#include "voice/keys/HotkeyRegistration.h"
#include "voice/keys/ActivationKeyStore.h"

#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/ForeignWords.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/MissingSpeechModel.h"
#include "support/FakeProxy.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/HeldKeyWatch.h"
#include "support/ManualScheduler.h"
#include "support/PasteTarget.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"

#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>

#include <QScopeGuard>

#include <gtest/gtest.h>

using Step = OnboardingState::Step;

namespace {

QString clipboardText()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    EventLoop::runUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}



class OnboardingWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        for (const char *tool : {"xdotool", "xclip"}) {
            if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
                GTEST_SKIP() << "missing " << tool;
        }
        UserDefaults::standard().remove(OnboardingWindowController::completedKey);
        UserDefaults::standard().remove(OnboardingWindowController::legacyCompletedKey);
        speech->current = SpeechRecognizer::AuthorizationStatus::NotDetermined;
        microphone->status = MicrophoneAccess::Status::NotDetermined;
        sources.accessibility = &accessibility;
        sources.microphone = microphone;
        sources.speech = speech;
        sources.trayAvailable = [] { return true; };
        sources.openSettingsPanel = [this](const QString &panel) {
            panels.append(panel);
            return true;
        };
        controller = std::make_unique<OnboardingWindowController>(sources, scheduler);
    }
    void TearDown() override
    {
        controller.reset();
        UserDefaults::standard().remove(OnboardingWindowController::completedKey);
        QuickViewHost::setDark(false);
    }

    OnboardingState &state() { return controller->state(); }
    QQuickItem *item(const QString &name)
    {
        return QuickViewHost::find(controller->window()->contentItem(), name);
    }
    QString text(const QString &name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // The texts of every shown item of that name, in tree order.
    QStringList shownTexts(const QString &name)
    {
        QStringList texts;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
            if (!at->isVisible())
                return;
            if (at->objectName() == name)
                texts << at->property("text").toString();
            for (QQuickItem *child : at->childItems())
                walk(child);
        };
        walk(controller->window()->contentItem());
        return texts;
    }
    bool shown(const QString &name)
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // Wholly inside the scrolled page's frame.
    static bool inView(QQuickItem *page, QQuickItem *control)
    {
        const QRectF r = control->mapRectToItem(page, QRectF(0, 0, control->width(), control->height()));
        return r.top() >= 0 && r.bottom() <= page->height();
    }
    // Shown on the last step, its sign-in form at its first stage; the step's scrolled page.
    QQuickItem *onTheSignInStep()
    {
        showAndWait();
        while (state().step() != Step::Done)
            state().advance();
        EventLoop::runFor(300);
        QQuickItem *done = item(QStringLiteral("doneStep"));
        EXPECT_TRUE(done);
        // A code asked for earlier in this process: "Use a different email", pressed by its key.
        if (shown(QStringLiteral("differentEmailButton"))) {
            EXPECT_TRUE(tabTo(QStringLiteral("differentEmailButton")));
            EXPECT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
            EXPECT_TRUE(EventLoop::runUntil([&] { return shown(QStringLiteral("googleButton")); }, 10000));
        }
        return done;
    }
    // Tab pressed until the named control has the keys. Each Tab is waited for until it has moved
    // the keys: a second Tab sent while a slow first one is still on its way would take them past
    // the control just after it was reached.
    bool tabTo(const QString &name)
    {
        for (int i = 0; i < 6 && !item(name)->hasActiveFocus(); ++i) {
            const QPointer<QQuickItem> before = controller->window()->activeFocusItem();
            EXPECT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
            // A ring of one control leaves the keys where they were; that only costs the wait.
            EventLoop::runUntil([&] { return controller->window()->activeFocusItem() != before.data(); }, 10000);
        }
        return item(name)->hasActiveFocus();
    }

    void showAndWait(std::function<void()> onFinish = {})
    {
        controller->showAlways(std::move(onFinish));
        ASSERT_TRUE(EventLoop::runUntil([&] { return controller->window()->isExposed(); }, 10000));
        // The window takes the keys once the window manager has activated it.
        EventLoop::runUntil([&] { return controller->window()->isActive(); }, 20000);
    }

    // Shown on the keyboard step's fourth feature, the instant answer's demo.
    void showOnTheAnswerDemo()
    {
        showAndWait();
        while (state().step() != Step::Keyboard)
            state().advance();
        for (int i = 0; i < 3; ++i)
            state().advanceFeatureOrStep();
    }

    // A real click in the middle of the named item.
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        ASSERT_TRUE(target && target->isVisible()) << name.toStdString();
        const QPoint at = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
        EventLoop::runFor(60);
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    }
    // Clicks the footer's primary button and waits for the step (or the feature) to change.
    void primary()
    {
        const int before = state().stepValue() * 10 + state().featureIndex();
        click(QStringLiteral("primaryButton"));
        ASSERT_TRUE(EventLoop::runUntil([&] {
            return state().stepValue() * 10 + state().featureIndex() != before || !controller->isShown();
        }));
        EventLoop::runFor(50);
    }

    void screenshot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        EventLoop::runFor(1100); // the keyboard's rows have risen into place
        controller->window()->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

    FakeAccessibilityTrust accessibility;
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::shared_ptr<FakeSpeechRecognizer::Service> speech = std::make_shared<FakeSpeechRecognizer::Service>();
    PermissionSources sources;
    QStringList panels;
    ManualScheduler scheduler;
    std::unique_ptr<OnboardingWindowController> controller;
};

TEST_F(OnboardingWindowTest, WalksTheFiveStepsAndFinishing)
{
    int finishes = 0;
    showAndWait([&] { ++finishes; });
    QQuickView *window = controller->window();
    EXPECT_EQ(window->size(), QSize(820, 640));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->title(), QStringLiteral("Welcome to Parlune"));
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_NEAR(window->geometry().center().x(), screen.center().x(), 2);

    // Welcome.
    EXPECT_EQ(text("stepTitle"), QStringLiteral("WELCOME TO PARLUNE"));
    EXPECT_EQ(text("stepCounter"), QStringLiteral("01 / 05"));
    EXPECT_EQ(item("progressSegment0")->opacity(), 1.0);
    EXPECT_LT(item("progressSegment1")->opacity(), 0.2);
    EXPECT_FALSE(shown("backButton"));
    EXPECT_EQ(item("primaryButton")->property("label").toString(), QStringLiteral("Get started"));
    EXPECT_EQ(text("welcomeTitleAccent"), QStringLiteral("supercharged."));
    screenshot(QStringLiteral("onboarding-welcome-light"));
    // Return presses the primary button.
    ASSERT_TRUE(controller->window()->isActive());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return state().step() == Step::Accessibility; }));

    // Accessibility, not yet on: Allow, Open Settings and the footnote.
    EXPECT_EQ(text("stepTitle"), QStringLiteral("LET PARLUNE HELP OUT"));
    EXPECT_TRUE(shown("backButton"));
    EXPECT_EQ(item("primaryButton")->property("label").toString(), QStringLiteral("Skip for now"));
    EXPECT_TRUE(shown("allowButton"));
    EXPECT_TRUE(shown("footnote"));
    // The footnote says what answers miss, as Settings does; Allow turns the bus on, so no command.
    EXPECT_EQ(text("footnote"), AccessibilityAdvice::whatIsLost());
    EXPECT_FALSE(text("footnote").contains(QStringLiteral("busctl")));
    EXPECT_FALSE(shown("grantedBadge"));
    click(QStringLiteral("openSettingsButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !panels.isEmpty(); }));
    EXPECT_EQ(panels, QStringList{QStringLiteral("universal-access")});
    click(QStringLiteral("allowButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return accessibility.requests == 1; }));
    // The poll shows the grant: the badge replaces the buttons and the footnote.
    scheduler.advance(OnboardingState::pollIntervalMs);
    EXPECT_TRUE(shown("grantedBadge"));
    EXPECT_FALSE(shown("allowButton"));
    EXPECT_FALSE(shown("footnote"));
    EXPECT_EQ(item("primaryButton")->property("label").toString(), QStringLiteral("Continue"));
    primary();

    // Voice, with only the microphone granted.
    EXPECT_EQ(text("stepCounter"), QStringLiteral("03 / 05"));
    microphone->status = MicrophoneAccess::Status::Authorized;
    scheduler.advance(OnboardingState::pollIntervalMs);
    EXPECT_TRUE(item("dot_MICROPHONE")->property("granted").toBool());
    EXPECT_FALSE(item("dot_SPEECH")->property("granted").toBool());
    EXPECT_EQ(item("primaryButton")->property("label").toString(), QStringLiteral("Skip for now"));
    EXPECT_FALSE(shown("openSettingsButton"));
    // The speech model is not on this computer yet: the step says it is downloading since the
    // launch, and what dictation uses meanwhile.
    EXPECT_TRUE(shownTexts(QStringLiteral("bullet")).contains(
        QStringLiteral("Speech model — a one-time download (about 1.6 GB) that Parlune started in the background when "
                       "it launched. Until it is in, dictation uses a simpler English-only recogniser.")))
        << shownTexts(QStringLiteral("bullet")).join(u'|').toStdString();
    primary();

    // Keyboard: the first feature; Back leaves the step, Next walks the features.
    EXPECT_EQ(text("featureCounter"), QStringLiteral("FEATURE 1 OF 4"));
    EXPECT_TRUE(shown("bindingCaption"));
    EXPECT_TRUE(item("keyCap_fn")->property("selected").toBool());
    EXPECT_FALSE(item("keyCap_lctrl")->property("selected").toBool());
    screenshot(QStringLiteral("onboarding-keyboard-light"));
    click(QStringLiteral("backButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return state().step() == Step::Voice; }));
    primary();
    primary();
    primary();
    EXPECT_EQ(text("featureCounter"), QStringLiteral("FEATURE 3 OF 4"));
    EXPECT_TRUE(item("keyCap_ropt")->property("selected").toBool());
    click(QStringLiteral("backButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return state().featureIndex() == 1; }));
    primary();
    primary();
    EXPECT_TRUE(shown("answerBox"));
    EXPECT_FALSE(shown("bindingCaption"));
    EXPECT_TRUE(item("keyCap_lctrl")->property("selected").toBool());
    EXPECT_EQ(item("primaryButton")->property("label").toString(), QStringLiteral("Continue"));
    primary();

    // Done: Back; the card asks for a sign-in; "Open Parlune" finishes.
    EXPECT_EQ(text("stepTitle"), QStringLiteral("ONE LAST STEP"));
    EXPECT_TRUE(shown("backButton"));
    EXPECT_EQ(text("signInCardTitle"), QStringLiteral("SIGN IN  ·  REQUIRED FOR HOTKEYS"));
    EXPECT_EQ(item("primaryButton")->property("label").toString(), QStringLiteral("Open Parlune"));
    screenshot(QStringLiteral("onboarding-done-light"));
    EXPECT_EQ(finishes, 0);
    primary();
    EXPECT_FALSE(controller->isShown());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(UserDefaults::standard().boolean(OnboardingWindowController::completedKey), true);
    EXPECT_FALSE(state().isPolling());

    // A later dismiss without a handler only hides.
    controller->dismiss();
    EXPECT_EQ(finishes, 1);
}

// Settings' "Replay onboarding" after the first run was finished: the kept window starts over at
// the first step, and every step after it has a Back that leads to the step before it.
TEST_F(OnboardingWindowTest, AReplayStartsAtTheFirstStepAndEveryLaterStepGoesBack)
{
    showAndWait();
    while (state().step() != Step::Done)
        state().primaryPressed();
    state().primaryPressed();
    ASSERT_FALSE(controller->isShown());

    showAndWait();
    EventLoop::runFor(50);
    EXPECT_EQ(text("stepCounter"), QStringLiteral("01 / 05"));
    EXPECT_EQ(text("stepTitle"), QStringLiteral("WELCOME TO PARLUNE"));
    EXPECT_FALSE(shown("backButton"));
    EXPECT_EQ(item("primaryButton")->property("label").toString(), QStringLiteral("Get started"));
    while (state().step() != Step::Done)
        primary();

    // Back by a real click from the last step down to the first, feature by feature on the keys step.
    const auto back = [&] {
        const int before = state().stepValue() * 10 + state().featureIndex();
        click(QStringLiteral("backButton"));
        return EventLoop::runUntil([&] { return state().stepValue() * 10 + state().featureIndex() != before; });
    };
    for (const QString &counter : {QStringLiteral("04 / 05"), QStringLiteral("03 / 05"), QStringLiteral("02 / 05"),
                                   QStringLiteral("01 / 05")}) {
        ASSERT_TRUE(shown("backButton")) << text("stepCounter").toStdString();
        const Step from = state().step();
        while (state().step() == from)
            ASSERT_TRUE(back()) << text("stepCounter").toStdString();
        EXPECT_EQ(text("stepCounter"), counter);
    }
    EXPECT_EQ(state().step(), Step::Welcome);
    EXPECT_FALSE(shown("backButton"));
}

TEST_F(OnboardingWindowTest, ReleasingLeftControlTypesTheAnswerAndPutsItOnTheClipboard)
{
    showOnTheAnswerDemo();
    ASSERT_TRUE(EventLoop::runUntil([&] { return controller->demo().monitorInstalled(); }));
    EXPECT_EQ(text("answerText"), DesktopTerms::say(QStringLiteral("Press ⌃ to auto-answer · answer also lands on your clipboard")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return controller->window()->isActive(); }, 20000));

    // The right Control key does nothing.
    // By key code: the keysym form also presses the left Control as its modifier.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
    EventLoop::runFor(300);
    EXPECT_FALSE(controller->demo().isPlaying());

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Control_L")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return controller->demo().isPlaying(); }));
    // The whole answer is on the clipboard before the typing has gone far, and in the clipboard tab.
    EXPECT_EQ(clipboardText(), OnboardingState::demoAnswer);
    ASSERT_FALSE(ClipboardHistory::shared().entries().isEmpty());
    EXPECT_EQ(ClipboardHistory::shared().entries().first().text, OnboardingState::demoAnswer);
    EXPECT_TRUE(shown("caret"));
    EXPECT_FALSE(shown("demoConfirmation"));
    scheduler.advance(OnboardingState::typingStepMs * 77);
    EXPECT_EQ(text("answerText"), OnboardingState::demoAnswer);
    EXPECT_TRUE(shown("demoConfirmation"));
    EXPECT_FALSE(shown("caret"));
    screenshot(QStringLiteral("onboarding-demo-light"));

    // Once complete, a new release starts over from an empty box.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Control_L")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return state().instantAnswerText().size() == 1; }));
    scheduler.advance(OnboardingState::typingStepMs * 5);
    // Going back to the third feature and forward again shows the hint.
    state().goBackFeatureOrStep();
    state().advanceFeatureOrStep();
    EventLoop::runFor(50);
    EXPECT_FALSE(controller->demo().isPlaying());
    EXPECT_EQ(state().instantAnswerText(), QString());
    scheduler.advance(OnboardingState::typingStepMs * 100);
    EXPECT_EQ(state().instantAnswerText(), QString());
}

// Once the demo's answer is in, with its confirmation under it, the whole step still fits above
// the footer, in both appearances: the Control key it asks for is drawn whole, nothing scrolls.
TEST_F(OnboardingWindowTest, TheDemosAnswerLeavesTheControlKeyWhole)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QuickViewHost::setDark(dark);
        controller = std::make_unique<OnboardingWindowController>(sources, scheduler);
        showOnTheAnswerDemo();
        ASSERT_TRUE(EventLoop::runUntil([&] { return controller->demo().monitorInstalled(); }));
        ASSERT_TRUE(EventLoop::runUntil([&] { return controller->window()->isActive(); }, 20000));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Control_L")}));
        ASSERT_TRUE(EventLoop::runUntil([&] { return controller->demo().isPlaying(); }));
        scheduler.advance(OnboardingState::typingStepMs * (OnboardingState::demoAnswer.size() + 1));
        ASSERT_TRUE(EventLoop::runUntil([&] { return shown(QStringLiteral("demoConfirmation")); }));

        QQuickItem *page = item(QStringLiteral("keyboardStepPage"));
        ASSERT_TRUE(page);
        const auto inPage = [&](const char *name) {
            QQuickItem *part = item(QString::fromLatin1(name));
            return part && inView(page, part) && part->mapRectToItem(page, QRectF(0, 0, part->width(), part->height())).left() >= 0;
        };
        // The rows rise into place as the feature shows; once they are there, every part is whole.
        EXPECT_TRUE(EventLoop::runUntil([&] { return inPage("keyCap_lctrl") && inPage("keyRow4"); }, 10000))
            << "the Control key is cut at the page's foot: content " << page->property("contentHeight").toReal()
            << " in a page of " << page->height();
        EXPECT_TRUE(inPage("demoConfirmation"));
        EXPECT_TRUE(inPage("answerBox"));
        EXPECT_EQ(page->property("contentY").toReal(), 0.0);
        QQuickItem *control = item(QStringLiteral("keyCap_lctrl"));
        EXPECT_LE(control->mapToScene(QPointF(0, control->height())).y(), item(QStringLiteral("footer"))->mapToScene(QPointF(0, 0)).y());
        screenshot(dark ? QStringLiteral("onboarding-demo-answered-dark") : QStringLiteral("onboarding-demo-answered-light"));
    }
}

TEST_F(OnboardingWindowTest, AFocusedTextFieldKeepsReturn)
{
    FakeProxy proxy;
    proxy.installContract();
    qputenv("BRENVOLL_WORKER_URL", proxy.url().toString().toUtf8());
    showOnTheAnswerDemo();
    EventLoop::runFor(50);

    // Return in the demo's question box stays in the box.
    click(QStringLiteral("questionField"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("questionField")->hasActiveFocus(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EventLoop::runFor(300);
    EXPECT_EQ(state().step(), Step::Keyboard);
    EXPECT_EQ(state().featureIndex(), 3);

    // Return in the done step's address field asks for a code; onboarding stays open.
    state().advanceFeatureOrStep();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(QStringLiteral("emailField")); }));
    // The field is below the fold: scrolled to, as the step's scroll bar shows.
    QQuickItem *done = item(QStringLiteral("doneStep"));
    done->setProperty("contentY", done->property("contentHeight").toReal() - done->height());
    EventLoop::runFor(50);
    click(QStringLiteral("emailField"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("emailField")->hasActiveFocus(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("ada@example.org")}));
    QSignalSpy accepted(item("emailField"), SIGNAL(accepted()));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(EventLoop::runUntil(
        [&] { return !proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).isEmpty(); }, 30000))
        << "accepted " << accepted.count() << ", still shown " << controller->isShown();
    EventLoop::runFor(300);
    EXPECT_TRUE(controller->isShown());
    EXPECT_EQ(state().step(), Step::Done);
    EXPECT_FALSE(UserDefaults::standard().contains(OnboardingWindowController::completedKey));

    // With no field focused, Return is the footer's again.
    controller->window()->rootObject()->forceActiveFocus();
    EventLoop::runFor(50);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->isShown(); }));
    EXPECT_TRUE(UserDefaults::standard().boolean(OnboardingWindowController::completedKey));
    qunsetenv("BRENVOLL_WORKER_URL");
}

// A field that had the keys gives them back to the footer once the user moves on with the mouse.
TEST_F(OnboardingWindowTest, ReturnAdvancesAgainAfterTheDemosBoxHadTheKeys)
{
    showOnTheAnswerDemo();
    EventLoop::runFor(50);
    click(QStringLiteral("questionField"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return item("questionField")->hasActiveFocus(); }));
    click(QStringLiteral("backButton"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return state().featureIndex() == 2; }));
    EventLoop::runFor(50);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(EventLoop::runUntil([&] { return state().featureIndex() == 3; }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(EventLoop::runUntil([&] { return state().step() == Step::Done; }));
}

// Where the desktop's advice makes a feature taller than the window, the page scrolls; the next
// feature starts at its top again, its counter and title in view, and Return still moves on.
TEST_F(OnboardingWindowTest, EachFeatureStartsAtItsTopAfterTheLastOneWasScrolled)
{
    auto clear = qScopeGuard([] { DesktopShortcutStatus::shared().reset(); });
    DesktopShortcutStatus::shared().setFailed(QStringLiteral("the service said no. ").repeated(120));
    showAndWait();
    while (state().step() != Step::Keyboard)
        state().advance();
    EventLoop::runFor(50);
    QQuickItem *page = item(QStringLiteral("keyboardStepPage"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(EventLoop::runUntil([&] { return page->property("contentHeight").toReal() > page->height() + 40; }))
        << page->property("contentHeight").toReal() << " within " << page->height();
    const QPoint over = page->mapToGlobal(QPointF(page->width() / 2, page->height() / 2)).toPoint();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y())}));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("5")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return page->property("contentY").toReal() > 40; })) << "the wheel scrolled nothing";
    QQuickItem *counter = item(QStringLiteral("featureCounter"));
    ASSERT_TRUE(counter);
    EXPECT_LT(counter->mapToItem(page, QPointF(0, 0)).y(), 0) << "the counter was scrolled away";

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return state().featureIndex() == 1; }));
    EventLoop::runFor(50);
    EXPECT_EQ(page->property("contentY").toReal(), 0.0);
    EXPECT_GE(counter->mapToItem(page, QPointF(0, 0)).y(), 0.0);
    EXPECT_EQ(text(QStringLiteral("featureCounter")), QStringLiteral("FEATURE 2 OF 4"));
}

// With the keyboard alone the last step's sign-in can be reached and left: Tab moves along its
// buttons, each scrolled into view with a ring around it, Return presses the one with the ring,
// and Escape gives the keys back to the footer, whose Return opens Parlune.
TEST_F(OnboardingWindowTest, TheKeyboardAloneReachesTheSignInAndLeavesIt)
{
    FakeProxy proxy;
    proxy.installContract();
    qputenv("BRENVOLL_WORKER_URL", proxy.url().toString().toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("BRENVOLL_WORKER_URL"); });
    QQuickItem *done = onTheSignInStep();
    ASSERT_TRUE(done && !HasFailure());

    ASSERT_TRUE(tabTo(QStringLiteral("googleButton")));
    QQuickItem *google = item(QStringLiteral("googleButton"));
    EXPECT_TRUE(EventLoop::runUntil([&] { return inView(done, google); }, 10000)) << "scrolled to the button";
    QQuickItem *ring = QuickViewHost::find(google, QStringLiteral("focusRing"));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    EventLoop::runFor(100);
    const QImage frame = controller->window()->grabWindow();
    const qreal dpr = frame.devicePixelRatio();
    const QPointF left = google->mapToScene(QPointF(-2, google->height() / 2));
    const QColor drawn = frame.pixelColor((left * dpr).toPoint());
    const QColor accent = ring->property("border").value<QObject *>()->property("color").value<QColor>();
    EXPECT_LT(std::abs(drawn.red() - accent.red()) + std::abs(drawn.green() - accent.green()) + std::abs(drawn.blue() - accent.blue()), 60)
        << qPrintable(drawn.name()) << " beside the button, ring " << qPrintable(accent.name());

    // The address, then Return on the focused "Send code".
    ASSERT_TRUE(tabTo(QStringLiteral("emailField")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return inView(done, item(QStringLiteral("emailField"))); }, 10000));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("ada@example.org")}));
    ASSERT_TRUE(tabTo(QStringLiteral("sendCodeButton")));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).isEmpty(); }, 30000));

    // Escape, and Return is the footer's again.
    EventLoop::runFor(300);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EventLoop::runFor(100);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !controller->isShown(); }, 5000));
}

// Every button of the steps and the footer is reached by Tab, shows a ring while it has the
// keys, and is pressed by Space or Return, as the sign-in form's are.
TEST_F(OnboardingWindowTest, TabReachesEveryButtonWithARingAndSpaceOrReturnPressesIt)
{
    showAndWait();
    state().advance();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(QStringLiteral("allowButton")); }));
    ASSERT_TRUE(controller->window()->isActive());
    // Whether the ring's colour is drawn just left of the control.
    auto ringDrawn = [&](const QString &name) {
        QQuickItem *control = item(name);
        QQuickItem *ring = QuickViewHost::find(control, QStringLiteral("focusRing"));
        if (!ring)
            return false;
        const QColor accent = ring->property("border").value<QObject *>()->property("color").value<QColor>();
        const QImage frame = controller->window()->grabWindow();
        const QPointF left = control->mapToScene(QPointF(-2, control->height() / 2));
        const QColor drawn = frame.pixelColor((left * frame.devicePixelRatio()).toPoint());
        return std::abs(drawn.red() - accent.red()) + std::abs(drawn.green() - accent.green())
            + std::abs(drawn.blue() - accent.blue()) < 60;
    };
    auto press = [&](const char *key) { EXPECT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(key)})); };
    EventLoop::runFor(100);
    for (const QString &name : {QStringLiteral("allowButton"), QStringLiteral("backButton"), QStringLiteral("primaryButton")})
        EXPECT_FALSE(ringDrawn(name)) << name.toStdString() << " has a ring before any Tab";

    // In the order they are read: the step's buttons, then the footer's.
    QStringList order = {QStringLiteral("allowButton")};
    if (shown(QStringLiteral("openSettingsButton")))
        order << QStringLiteral("openSettingsButton");
    order << QStringLiteral("backButton") << QStringLiteral("primaryButton");
    for (const QString &name : order) {
        SCOPED_TRACE(name.toStdString());
        press("Tab");
        ASSERT_TRUE(EventLoop::runUntil([&] { return item(name)->hasActiveFocus(); }, 10000)) << "Tab did not reach it";
        EXPECT_TRUE(EventLoop::runUntil([&] { return ringDrawn(name); }, 10000)) << "no ring drawn";
        if (name == QStringLiteral("allowButton")) {
            press("space");
            EXPECT_TRUE(EventLoop::runUntil([&] { return accessibility.requests == 1; }, 10000)) << "Space pressed nothing";
            EXPECT_EQ(state().step(), Step::Accessibility);
        } else if (name == QStringLiteral("openSettingsButton")) {
            press("Return");
            EXPECT_TRUE(EventLoop::runUntil([&] { return !panels.isEmpty(); }, 10000)) << "Return pressed nothing";
        }
    }
    // "Skip for now" by Space.
    press("space");
    ASSERT_TRUE(EventLoop::runUntil([&] { return state().step() == Step::Voice; }, 10000));

    // The voice step: Allow by Space, then Back by Return.
    ASSERT_TRUE(tabTo(QStringLiteral("allowButton")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return ringDrawn(QStringLiteral("allowButton")); }, 10000)) << "no ring drawn on the voice step's Allow";
    press("space");
    EXPECT_TRUE(EventLoop::runUntil([&] { return microphone->requests == 1; }, 10000)) << "Space on the voice step's Allow pressed it " << microphone->requests << " times";
    ASSERT_TRUE(tabTo(QStringLiteral("backButton")));
    press("Return");
    EXPECT_TRUE(EventLoop::runUntil([&] { return state().step() == Step::Accessibility; }, 10000));
}

// A key held down repeats; like the desktop's own buttons, the hold presses a button once, and
// Return held on a step moves on by one step, not through the rest of them.
TEST_F(OnboardingWindowTest, AHeldSpaceOrReturnPressesOnce)
{
    struct Case {
        const char *what;
        const char *key;
        Qt::Key qtKey;
        Step step;
        const char *focused; // nullptr: nothing has the keys
        Step stepAfter;
        int microphoneRequests;
    };
    const Case cases[] = {
        {"Space on the voice step's Allow", "space", Qt::Key_Space, Step::Voice, "allowButton", Step::Voice, 1},
        {"Return on the voice step's Allow", "Return", Qt::Key_Return, Step::Voice, "allowButton", Step::Voice, 1},
        {"Return on the welcome step", "Return", Qt::Key_Return, Step::Welcome, nullptr, Step::Accessibility, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        microphone->requests = 0;
        controller = std::make_unique<OnboardingWindowController>(sources, scheduler);
        showAndWait();
        ASSERT_TRUE(controller->window()->isActive());
        while (state().step() != c.step)
            state().advance();
        if (c.focused) {
            ASSERT_TRUE(EventLoop::runUntil([&] { return shown(QString::fromLatin1(c.focused)); }, 10000));
            ASSERT_TRUE(tabTo(QString::fromLatin1(c.focused)));
        }
        ASSERT_TRUE(holdUntilRepeated(controller->window(), c.qtKey, QString::fromLatin1(c.key)));
        EXPECT_EQ(int(state().step()), int(c.stepAfter));
        EXPECT_EQ(microphone->requests, c.microphoneRequests);
    }
}

// The answer to an address sent by Return shows where the user is looking: a failure's line
// below the field is scrolled into view with it.
TEST_F(OnboardingWindowTest, ASignInErrorBelowTheFoldIsScrolledIntoView)
{
    // Nothing listens there: the code cannot be sent.
    qputenv("BRENVOLL_WORKER_URL", "http://127.0.0.1:9");
    const auto unset = qScopeGuard([] { qunsetenv("BRENVOLL_WORKER_URL"); });
    QQuickItem *done = onTheSignInStep();
    ASSERT_TRUE(done && !HasFailure());
    ASSERT_TRUE(tabTo(QStringLiteral("emailField")));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("ada@example.org")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QQuickItem *error = item(QStringLiteral("errorLine"));
    ASSERT_TRUE(error);
    ASSERT_TRUE(EventLoop::runUntil([&] { return error->isVisible() && !error->property("text").toString().isEmpty(); }, 10000));
    EXPECT_TRUE(EventLoop::runUntil([&] { return inView(done, error); }, 10000)) << error->property("text").toString().toStdString();
    EXPECT_TRUE(inView(done, item(QStringLiteral("emailField"))));
}

TEST_F(OnboardingWindowTest, TheDoneStepShowsThatItScrollsAndHasOneEyebrow)
{
    showAndWait();
    while (state().step() != Step::Done)
        state().advance();
    EventLoop::runFor(100);
    QQuickItem *done = item(QStringLiteral("doneStep"));
    ASSERT_TRUE(done);
    // The address field lies below the step's frame: a visible bar says the page scrolls.
    QQuickItem *field = item(QStringLiteral("emailField"));
    const qreal fieldBottom = field->mapToItem(done, QPointF(0, field->height())).y();
    ASSERT_GT(fieldBottom, done->height());
    QQuickItem *bar = item(QStringLiteral("doneScrollBar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->width(), 0);
    EXPECT_GT(bar->property("size").toReal(), 0.0);
    EXPECT_LT(bar->property("size").toReal(), 1.0);
    // The card's own title is the one eyebrow.
    EXPECT_FALSE(shown(QStringLiteral("eyebrow")));
    EXPECT_TRUE(shown(QStringLiteral("signInCardTitle")));
}

TEST_F(OnboardingWindowTest, WithoutATrayTheLastStepSaysHowToReachParlune)
{
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "a tray" : "no tray");
        sources.trayAvailable = [tray] { return tray; };
        controller = std::make_unique<OnboardingWindowController>(sources, scheduler);
        showAndWait();
        while (state().step() != Step::Done)
            state().advance();
        EventLoop::runFor(100);
        QQuickItem *note = item(QStringLiteral("reachWithoutTray"));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->isVisible(), !tray);
        if (!tray) {
            EXPECT_EQ(text(QStringLiteral("reachWithoutTray")),
                      QStringLiteral("This desktop shows no tray icons, so Parlune has no icon to click. Hold Menu to dictate, "
                                     "press Menu or Super+Shift+Space for the chat pill, and press Right Alt for the "
                                     "dashboard. Launching Parlune again, or running parlune --show, opens its dashboard."));
            EXPECT_GT(note->height(), 0);
            // Above the sign-in card, where the user reads before signing in.
            EXPECT_LT(note->mapToItem(nullptr, QPointF(0, 0)).y(), item(QStringLiteral("signInCard"))->mapToItem(nullptr, QPointF(0, 0)).y());
        }
    }
}

// The keys it names are the ones bound when the step shows: an activation key picked on the keys
// step, and no hot key while another program holds its chord.
TEST_F(OnboardingWindowTest, WithoutATrayTheLastStepNamesTheKeysBoundNow)
{
    const auto restore = qScopeGuard([] {
        UserDefaults::standard().remove(ActivationKeyStore::defaultsKey);
        HotkeyRegistration::shared().setTakenChord(QString());
    });
    sources.trayAvailable = [] { return false; };
    controller = std::make_unique<OnboardingWindowController>(sources, scheduler);
    showAndWait();
    ActivationKeyStore::setCurrent(ActivationKey::RightControl);
    HotkeyRegistration::shared().setTakenChord(QStringLiteral("Super+Shift+Space"));
    while (state().step() != Step::Done)
        state().advance();
    EventLoop::runFor(100);
    const QString said = text(QStringLiteral("reachWithoutTray"));
    EXPECT_TRUE(said.contains(QStringLiteral("Hold Right Ctrl to dictate, press Right Ctrl for the chat pill, and press Right Alt "
                                             "for the dashboard.")))
        << said.toStdString();
}

TEST_F(OnboardingWindowTest, ClosedOnTheDemoItsControlWatchEnds)
{
    showOnTheAnswerDemo();
    ASSERT_TRUE(EventLoop::runUntil([&] { return controller->demo().monitorInstalled(); }));
    controller->window()->close();
    EventLoop::runFor(100);

    // Another window of the app (the pill, the dashboard) with a text field: Ctrl+C there.
    auto other = QuickViewHost::fromQml(QStringLiteral(
        "import QtQuick\nTextInput { objectName: \"field\"; width: 200; height: 30; text: \"mine\"; focus: true }"));
    ASSERT_TRUE(other->root()) << other->errors().toStdString();
    ASSERT_TRUE(other->show());
    other->view().requestActivate();
    ASSERT_TRUE(EventLoop::runUntil([&] { return other->view().isActive(); }, 20000));
    QMetaObject::invokeMethod(other->item(QStringLiteral("field")), "selectAll");
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return clipboardText() == QStringLiteral("mine"); }, 5000));
    EventLoop::runFor(300);
    EXPECT_EQ(clipboardText(), QStringLiteral("mine"));
    EXPECT_FALSE(controller->demo().isPlaying());

    // Shown again and back on the demo, the watch is back.
    showOnTheAnswerDemo();
    ASSERT_TRUE(EventLoop::runUntil([&] { return controller->demo().monitorInstalled(); }));
}

TEST_F(OnboardingWindowTest, EveryStepSpeaksOfThisDesktop)
{
    showAndWait();
    QStringList seen;
    const auto look = [&] {
        EventLoop::runFor(50);
        seen.append(QuickViewHost::visibleTexts(controller->window()->contentItem()));
    };
    look();
    while (state().step() != Step::Keyboard) {
        state().advance();
        look();
    }
    for (int i = 0; i < 3; ++i) {
        state().advanceFeatureOrStep();
        look();
    }
    state().advance();
    look();
    EXPECT_EQ(foreignWords(seen), QStringList());
    // Every feature's title names its key; only the activation key's caption points to the settings.
    for (const QString &lead : {QStringLiteral("Press %1 ").arg(DesktopTerms::fnKeyName()), QStringLiteral("Press Right Alt "),
                                QStringLiteral("Press Ctrl to ")})
        EXPECT_TRUE(seen.contains(lead)) << lead.toStdString() << "\n" << seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("DEFAULT BINDING — RIGHT ALT OR ALTGR ON EVERY LAYOUT")));
    // The fn key is named with this desktop's key.
    EXPECT_TRUE(seen.filter(QStringLiteral("Press %1 anywhere").arg(DesktopTerms::fnKeyName())).size() == 1) << seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(seen.filter(QRegularExpression(QStringLiteral("\\bfn\\b"))).isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

// The permissions step names the roads this session takes beside the accessibility bus, with
// their state: keys and paste on X11; the bindings, virtual keyboard and screen copy on sway; the
// desktop's shortcut and remote-desktop grants where a portal serves them.
TEST_F(OnboardingWindowTest, ThePermissionsStepShowsThisSessionsRoads)
{
    using Road = PermissionSources::KeyRoad;
    struct Case {
        const char *name;
        Road road;
        bool virtualKeyboard;
        bool screen;
        DesktopShortcutStatus::PasteKeys paste;
        std::vector<std::pair<QString, bool>> dots;
    };
    const Case cases[] = {
        {"X11", Road::X11, false, true, DesktopShortcutStatus::PasteKeys::NotAsked,
         {{"KEYBOARD INPUT", true}, {"TYPED PASTE KEY", true}}},
        {"sway", Road::Bindings, true, false, DesktopShortcutStatus::PasteKeys::NotAsked,
         {{"KEY BINDINGS", false}, {"VIRTUAL KEYBOARD", true}, {"SCREENSHOTS", false}}},
        {"portal", Road::Portal, false, true, DesktopShortcutStatus::PasteKeys::Declined,
         {{"KEYBOARD SHORTCUTS", false}, {"REMOTE DESKTOP KEYBOARD", false}, {"SCREENSHOTS", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeScreenGrabber screen;
        screen.allowed = c.screen;
        PermissionSources session = sources;
        session.keyRoad = [road = c.road] { return road; };
        session.virtualKeyboard = [keyboard = c.virtualKeyboard] { return keyboard; };
        session.screen = &screen;
        DesktopShortcutStatus::shared().reset();
        DesktopShortcutStatus::shared().setPasteKeys(c.paste);
        controller = std::make_unique<OnboardingWindowController>(session, scheduler);
        showAndWait();
        state().advance();
        ASSERT_EQ(state().step(), Step::Accessibility);
        EventLoop::runFor(50);
        QStringList names;
        for (const auto &[name, granted] : c.dots) {
            QQuickItem *dot = item(QStringLiteral("dot_") + name);
            ASSERT_TRUE(dot && dot->isVisible()) << name.toStdString();
            EXPECT_EQ(dot->property("granted").toBool(), granted) << name.toStdString();
            names << name;
        }
        EXPECT_EQ(state().sessionRoads().size(), qsizetype(c.dots.size()));
        const QStringList seen = QuickViewHost::visibleTexts(controller->window()->contentItem());
        EXPECT_FALSE(seen.contains(QStringLiteral("SPEECH")));
        screenshot(QStringLiteral("onboarding-permissions-") + QString::fromLatin1(c.name));
        // The dots stay once the accessibility bus is on: they are this session's, not its.
        accessibility.trusted = true;
        scheduler.advance(OnboardingState::pollIntervalMs);
        EXPECT_TRUE(shown(QStringLiteral("grantedBadge")));
        EXPECT_TRUE(shown(QStringLiteral("dot_") + names.first()));
        accessibility.trusted = false;
        controller.reset();
    }
    DesktopShortcutStatus::shared().reset();
}

// Where the desktop asks its own questions (GNOME's portal), the permissions step says what each
// of its dialogs will ask and which switch to turn on, and opens the dialog on a click, while
// Parlune's window is in front.
TEST_F(OnboardingWindowTest, ThePermissionsStepOpensTheDesktopsDialogsWithWhatTheyAsk)
{
    const EnvironmentGuard gnome("XDG_CURRENT_DESKTOP", QStringLiteral("GNOME"));
    int keysAsked = 0;
    int typingAsked = 0;
    PermissionSources session = sources;
    session.keyRoad = [] { return PermissionSources::KeyRoad::Portal; };
    session.virtualKeyboard = [] { return false; };
    session.askKeys = [&](DesktopDialogParent) { ++keysAsked; };
    QString typingAskedOver;
    session.askPasteKeys = [&](DesktopDialogParent from) {
        ++typingAsked;
        typingAskedOver = from.portalHandle();
    };
    DesktopShortcutStatus::shared().reset();
    DesktopShortcutStatus::shared().setWaiting();
    DesktopShortcutStatus::shared().setPasteKeys(DesktopShortcutStatus::PasteKeys::Waiting);
    controller = std::make_unique<OnboardingWindowController>(session, scheduler);
    showAndWait();
    state().advance();
    ASSERT_EQ(state().step(), Step::Accessibility);
    EventLoop::runFor(50);
    const auto line = [&](const char *id) {
        QQuickItem *row = item(QStringLiteral("consent_") + QLatin1String(id));
        QQuickItem *label = row ? QuickViewHost::find(row, QStringLiteral("consentLine")) : nullptr;
        return label && label->isVisible() ? label->property("text").toString() : QStringLiteral("<none>");
    };
    EXPECT_EQ(line("keys"), QStringLiteral("GNOME asks to \"Add Keyboard Shortcuts\": press Add."));
    EXPECT_TRUE(line("pasteKeys").contains(QStringLiteral("switch on \"Allow Remote Interaction\" first (Share stays grey until "
                                                         "then), then press Share.")))
        << line("pasteKeys").toStdString();
    EXPECT_EQ(keysAsked + typingAsked, 0) << "asked before the user clicked";
    screenshot(QStringLiteral("onboarding-permissions-desktop-dialogs"));

    QQuickItem *ask = QuickViewHost::find(item(QStringLiteral("consent_pasteKeys")), QStringLiteral("askDesktopButton"));
    ASSERT_TRUE(ask && ask->isVisible());
    const QPoint at = ask->mapToGlobal(QPointF(ask->width() / 2, ask->height() / 2)).toPoint();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}));
    EventLoop::runFor(60);
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return typingAsked == 1; }));
    EXPECT_EQ(keysAsked, 0);
    // The desktop's dialog belongs to the first run's window.
    EXPECT_EQ(typingAskedOver, QStringLiteral("x11:") + QString::number(controller->window()->winId(), 16));

    // Once the desktop answered yes, its line goes.
    DesktopShortcutStatus::shared().setPasteKeys(DesktopShortcutStatus::PasteKeys::Allowed);
    ASSERT_TRUE(EventLoop::runUntil([&] { return line("pasteKeys") == QStringLiteral("<none>"); }));
    EXPECT_NE(line("keys"), QStringLiteral("<none>"));
    controller.reset();
    DesktopShortcutStatus::shared().reset();
}

// On GNOME, whose own bindings take Super+Shift+Space (switching input sources backward), the keys
// step says the desktop keeps it, and the last step does not name it as the pill's key.
TEST_F(OnboardingWindowTest, TheKeysStepSaysWhichOfParlunesKeysTheDesktopKeeps)
{
    const auto restore = qScopeGuard([] { DesktopShortcutStatus::shared().reset(); });
    DesktopShortcutStatus::shared().setDesktopBindings(
        {{QStringLiteral("<Shift><Super>space"), QStringLiteral("Switch input source backward")},
         {QStringLiteral("<Super>space"), QStringLiteral("Switch input source")}});
    sources.trayAvailable = [] { return false; };
    controller = std::make_unique<OnboardingWindowController>(sources, scheduler);
    showAndWait();
    while (state().step() != Step::Keyboard)
        state().advance();
    QQuickItem *advice = item(QStringLiteral("desktopBindingAdvice"));
    ASSERT_TRUE(advice);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(QStringLiteral("desktopBindingAdvice")); }, 10000));
    EXPECT_TRUE(text(QStringLiteral("desktopBindingAdvice"))
                    .startsWith(QStringLiteral("Your desktop keeps keys of Parlune's for itself: Super+Shift+Space (\"Switch "
                                               "input source backward\"), so it does not reach the pill.")))
        << text(QStringLiteral("desktopBindingAdvice")).toStdString();
    EXPECT_GT(advice->height(), 0);
    while (state().step() != Step::Done)
        state().advance();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shown(QStringLiteral("reachWithoutTray")); }, 10000));
    const QString said = text(QStringLiteral("reachWithoutTray"));
    EXPECT_TRUE(said.contains(QStringLiteral("Hold Menu to dictate, press Menu for the chat pill, and press Right Alt for the dashboard.")))
        << said.toStdString();
}

TEST_F(OnboardingWindowTest, DarkAppearance)
{
    QuickViewHost::setDark(true);
    showAndWait();
    screenshot(QStringLiteral("onboarding-welcome-dark"));
    EXPECT_EQ(controller->window()->rootObject()->property("color").value<QColor>(),
              QColor::fromRgbF(0.044f, 0.040f, 0.038f));
    while (state().step() != Step::Keyboard)
        state().advance();
    EventLoop::runFor(50);
    screenshot(QStringLiteral("onboarding-keyboard-dark"));
    for (int i = 0; i < 3; ++i)
        state().advanceFeatureOrStep();
    state().advance();
    EventLoop::runFor(50);
    screenshot(QStringLiteral("onboarding-done-dark"));
}

// Every text of the welcome and the two permission steps, the granted marks and the step
// counters included, reads at 4.5:1 or more against what is drawn behind it, in both appearances.
TEST_F(OnboardingWindowTest, EveryTextOfTheFirstStepsReadsAtFourAndAHalfToOne)
{
    const auto luminance = [](QColor c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const auto contrast = [&](QColor a, QColor b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    accessibility.setTrusted(true);
    microphone->status = MicrophoneAccess::Status::Authorized;
    speech->current = SpeechRecognizer::AuthorizationStatus::Authorized;
    QStringList faint;
    int measured = 0;
    for (const bool dark : {false, true}) {
        QuickViewHost::setDark(dark);
        showAndWait();
        for (const Step step : {Step::Welcome, Step::Accessibility, Step::Voice}) {
            while (state().step() != step)
                state().advance();
            scheduler.advance(OnboardingState::pollIntervalMs);
            EventLoop::runFor(400); // the step's entrance has settled
            const QImage frame = controller->window()->grabWindow();
            QList<QQuickItem *> texts;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
                if (!at->isVisible() || at->opacity() == 0)
                    return;
                if (at->inherits("QQuickText") && !at->property("text").toString().trimmed().isEmpty() && at->width() > 0)
                    texts.append(at);
                for (QQuickItem *child : at->childItems())
                    walk(child);
            };
            walk(controller->window()->contentItem());
            for (QQuickItem *text : texts) {
                const QRect box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toAlignedRect().intersected(frame.rect());
                if (box.width() < 4 || box.height() < 4)
                    continue;
                QHash<QRgb, int> counts;
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x)
                        ++counts[frame.pixel(x, y) | 0xff000000];
                QRgb background = counts.constBegin().key();
                for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
                    if (it.value() > counts.value(background))
                        background = it.key();
                double strongest = 1;
                for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
                    strongest = std::max(strongest, contrast(QColor(it.key()), QColor(background)));
                ++measured;
                if (strongest < 4.5)
                    faint << QStringLiteral("%1 step %2 \"%3\" %4:1 on %5")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(int(step))
                                 .arg(text->property("text").toString().left(48))
                                 .arg(strongest, 0, 'f', 2)
                                 .arg(QColor(background).name());
            }
        }
        controller->dismiss();
        EventLoop::runUntil([&] { return !controller->isShown(); }, 10000);
    }
    EXPECT_GT(measured, 20);
    EXPECT_EQ(faint, QStringList()) << faint.join(u'\n').toStdString();
}

TEST_F(OnboardingWindowTest, HandlersFollowTheFlagsAndTheLatestShowing)
{
    UserDefaults::standard().setValue(OnboardingWindowController::legacyCompletedKey, true);
    int first = 0, second = 0, skipped = 0;
    controller->showIfNeeded([&] { ++skipped; });
    EXPECT_EQ(controller->window(), nullptr);
    UserDefaults::standard().remove(OnboardingWindowController::legacyCompletedKey);

    showAndWait([&] { ++first; });
    showAndWait([&] { ++second; });
    // Closing with the window's close button hides it and records nothing.
    controller->window()->close();
    EXPECT_FALSE(controller->isShown());
    EXPECT_EQ(first + second, 0);
    EXPECT_FALSE(UserDefaults::standard().contains(OnboardingWindowController::completedKey));

    showAndWait([&] { ++second; });
    controller->finish();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(skipped, 0);
}

// Declared last: the sign-in stays for the rest of the process.
TEST_F(OnboardingWindowTest, SigningInOnTheDoneStepShowsTheAccountWithoutLeavingIt)
{
    showAndWait();
    while (state().step() != Step::Done)
        state().primaryPressed();
    EventLoop::runFor(50);
    EXPECT_EQ(text("signInCardTitle"), QStringLiteral("SIGN IN  ·  REQUIRED FOR HOTKEYS"));
    // Signed out the user is not set yet: nothing on the step says so.
    const QString shownWords = QuickViewHost::visibleTexts(controller->window()->contentItem()).join(u' ');
    EXPECT_FALSE(shownWords.contains(QStringLiteral("all set"), Qt::CaseInsensitive)) << shownWords.toStdString();
    EXPECT_EQ(text("stepTitle"), QStringLiteral("ONE LAST STEP"));
    EXPECT_EQ(text("titleLead") + text("titleAccent"), QStringLiteral("One last step."));
    screenshot(QStringLiteral("onboarding-done-signed-out"));
    ASSERT_TRUE(AuthSession::shared().signIn(QStringLiteral("  ada@example.org ")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return text("signInCardTitle") == QStringLiteral("SIGNED IN"); }));
    EXPECT_EQ(text("signedInEmail"), QStringLiteral("ada@example.org"));
    // Signed in, it is so.
    EXPECT_EQ(text("stepTitle"), QStringLiteral("YOU'RE ALL SET"));
    EXPECT_EQ(text("titleLead") + text("titleAccent"), QStringLiteral("You're all set."));
    screenshot(QStringLiteral("onboarding-done-signed-in"));
    EXPECT_EQ(state().step(), Step::Done);
    EXPECT_TRUE(controller->isShown());
}

} // namespace

// The first run was finished before the download the launch started failed: replaying it from
// Settings says that the download failed, not that it has started.
TEST_F(OnboardingWindowTest, AReplayTellsThatTheDownloadFailedSinceTheLaunch)
{
    MissingSpeechModel missing(QStringLiteral("someone/whisper-missing"));
    UserDefaults::standard().setValue(OnboardingWindowController::completedKey, true);
    controller = std::make_unique<OnboardingWindowController>(sources, scheduler);
    ASSERT_FALSE(state().isPolling());
    EXPECT_TRUE(state().speechModelNote().contains(QStringLiteral("started in the background")));

    ASSERT_TRUE(missing.failDownload(QStringLiteral("someone/whisper-missing")));
    scheduler.advance(10 * OnboardingState::pollIntervalMs);

    showAndWait();
    const QString note = state().speechModelNote();
    EXPECT_FALSE(note.contains(QStringLiteral("started"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("failed: "))) << note.toStdString();
    while (state().step() != Step::Voice)
        state().advance();
    EXPECT_TRUE(EventLoop::runUntil([&] { return shownTexts(QStringLiteral("bullet")).contains(note); }))
        << shownTexts(QStringLiteral("bullet")).join(u'|').toStdString();
}
