// The pill's controller with a fake window system: dictation into the input, the companion
// following only once the pill is up, the fades and their generations, the focus handed back,
// and the stealth flag re-read when an interview starts.
#include "companion/OverlayWindowController.h"
#include "interview/InterviewSession.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/StealthSetting.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakePanelWindowSystem.h"
#include "support/LogCapture.h"

#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

namespace {

const QString startLine = QStringLiteral("Brenvoll OverlayWindowController.startFollow -- forwarding setPillVisible(true)");
const QString stopLine = QStringLiteral("Brenvoll OverlayWindowController.stopFollow -- forwarding setPillVisible(false)");

class PillWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        UserDefaults::standard().remove(StealthSetting::defaultsKey);
        controller = std::make_unique<PillWindowController>(&overlay, &store, &windows);
    }
    void TearDown() override { UserDefaults::standard().remove(StealthSetting::defaultsKey); }

    qreal opacity() const { return controller->panel()->rootObject()->opacity(); }

    void showAndSettle()
    {
        controller->show();
        ASSERT_TRUE(EventLoop::runUntil([&] { return controller->panel()->isVisible() && opacity() == 1.0; }));
    }

    OverlayWindowController overlay;
    ConversationStore store;
    FakePanelWindowSystem windows;
    std::unique_ptr<PillWindowController> controller;
};

struct AppendCase {
    const char *name;
    QString query;
    QString dictated;
    QString expected;
    bool focusRequested;
};

class DictationAppend : public PillWindow, public testing::WithParamInterface<AppendCase> {};

TEST_P(DictationAppend, OneSpaceAfterALetterOnly)
{
    const AppendCase &c = GetParam();
    controller->model()->setQuery(c.query);
    int focusRequests = 0;
    QObject::connect(controller->model(), &PillModel::requestFocus, [&] { ++focusRequests; });
    controller->appendDictation(c.dictated);
    EXPECT_EQ(controller->model()->query(), c.expected);
    EXPECT_EQ(focusRequests, c.focusRequested ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DictationAppend,
    testing::Values(AppendCase{"afterALetter", QStringLiteral("open"), QStringLiteral("mail"), QStringLiteral("open mail"), true},
                    AppendCase{"afterASpace", QStringLiteral("open "), QStringLiteral("mail"), QStringLiteral("open mail"), true},
                    AppendCase{"afterALineBreak", QStringLiteral("open\n"), QStringLiteral("mail"), QStringLiteral("open\nmail"), true},
                    AppendCase{"intoAnEmptyQuery", QString(), QStringLiteral("mail"), QStringLiteral("mail"), true},
                    AppendCase{"emptyTextChangesNothing", QStringLiteral("open"), QString(), QStringLiteral("open"), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PillWindow, TheCompanionFollowsOnlyOnceThePillIsUp)
{
    LogCapture log;
    int focusRequests = 0;
    QObject::connect(controller->model(), &PillModel::requestFocus, [&] { ++focusRequests; });
    controller->show();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(controller->model()->showCounter(), 1);
    EXPECT_FALSE(log.contains(startLine));
    EXPECT_EQ(focusRequests, 0);
    EXPECT_FALSE(controller->panel()->isVisible());

    ASSERT_TRUE(EventLoop::runUntil([&] { return log.contains(startLine); }));
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(focusRequests, 1);
    EXPECT_EQ(windows.prepared, QList<quint64>{controller->panel()->winId()});
}

TEST_F(PillWindow, HidingAndTheDismissRequestStopTheCompanion)
{
    showAndSettle();
    LogCapture log;
    controller->hide();
    EXPECT_EQ(log.lines().count(stopLine), 1);
    EXPECT_FALSE(controller->isVisible());
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->panel()->isVisible(); }));

    showAndSettle();
    Q_EMIT controller->model()->dismissRequest();
    EXPECT_EQ(log.lines().count(stopLine), 2);
    EXPECT_TRUE(EventLoop::runUntil([&] { return !controller->panel()->isVisible(); }));
}

TEST_F(PillWindow, AShowDuringTheFadeOutIsNotUndoneByItsEnd)
{
    showAndSettle();
    controller->hide();
    EventLoop::runFor(50);
    controller->show();
    EventLoop::runFor(300);
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_EQ(opacity(), 1.0);
}

TEST_F(PillWindow, TheFocusGoesBackToTheWindowThatHadItAsThePillFadesOnlyWhileThePillHasIt)
{
    windows.active = 4242;
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !windows.activated.isEmpty(); }));
    EXPECT_EQ(windows.activated.constFirst(), controller->panel()->winId());
    controller->hide();
    // At once, while the pill still fades: what is typed after the Escape is the program's.
    EXPECT_EQ(windows.focusGiven, QList<quint64>{4242});
    EXPECT_TRUE(controller->panel()->isVisible());
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->panel()->isVisible(); }));
    EXPECT_EQ(windows.focusGiven, QList<quint64>{4242});

    // The user clicked elsewhere while the pill was up: the focus stays where the user put it.
    windows.active = 4242;
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return windows.activated.size() == 2; }));
    windows.active = 5151;
    controller->hide();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !controller->panel()->isVisible(); }));
    EXPECT_EQ(windows.focusGiven, QList<quint64>{4242});
}

// A native Wayland program had the keys: no X window to give them back to, and the compositor
// gives them back only once the pill is gone. Faded out, the pill would take in what is typed
// after the Escape for its 120 ms.
TEST_F(PillWindow, WithNoWindowToGiveTheKeysBackToThePillGoesAtOnce)
{
    windows.active = 0;
    showAndSettle();
    controller->panel()->requestActivate();
    ASSERT_TRUE(EventLoop::runUntil([&] { return controller->panel()->isActive(); }));
    controller->hide();
    EXPECT_FALSE(controller->panel()->isVisible());
    EXPECT_TRUE(windows.focusGiven.isEmpty());
}

TEST_F(PillWindow, StealthIsReadAgainWhenAnInterviewStartsOrStops)
{
    EXPECT_TRUE(controller->stealth()); // absent: automatic, excluded
    UserDefaults::standard().setValue(StealthSetting::defaultsKey, false);
    LogCapture log;
    EventLoop::await(controller->model()->interview()->start());
    EXPECT_FALSE(controller->stealth());
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll PillWindow: stealth=false")));
    controller->setStealth(true);
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll PillWindow: stealth=true")));
    EXPECT_TRUE(controller->stealth());
}

} // namespace
