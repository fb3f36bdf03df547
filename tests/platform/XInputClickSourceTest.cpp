// Mouse presses of the whole display, on a two-monitor desktop of this test's own (a CTest
// fixture): what xdotool clicks reaches a tutorial step that waits near a point.
#include "pill/TutorialSession.h"
#include "platform/linux/XInputClickSource.h"
#include "support/EventLoop.h"
#include "support/ManualScheduler.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Real clicks made by xdotool in a process of its own travel through the display to an
// XInputClickSource, and the fixture stores what its pressed signal reports. click() ties the two
// ends together: it empties the store, runs the tool and turns the event loop until a press
// arrives. The first test puts a TutorialSession on the same source and checks which presses
// complete its step. The button map is state of the whole display, so it has to be put back after
// a test.
bool run(const QString &program, const QStringList &arguments)
{
    // Blocks until the tool has exited; a tool that cannot start or crashes gives a negative
    // result and so counts as a failure too.
    return QProcess::execute(program, arguments) == 0;
}

class XInputClickSourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PARLUNE_TEST_DISPLAY_FILE"))
            GTEST_SKIP() << "needs its two-monitor desktop fixture (ctest)";
        for (const char *tool : {"xdotool", "xmodmap"}) {
            if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
                GTEST_SKIP() << "missing " << tool;
        }
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen->geometry().left() == 1280)
                right = screen;
        }
        ASSERT_NE(right, nullptr) << "the fixture has a right-hand monitor at x = 1280";
        ASSERT_TRUE(source.isConnected());
        // Presses land on a window of ours: on the bare desktop the right button opens a menu.
        surface.setGeometry(right->geometry());
        surface.show();
        // The native window handle is null until the widget is shown, and a click sent before the
        // window is exposed could still land on the desktop beneath.
        ASSERT_TRUE(EventLoop::runUntil([&] { return surface.windowHandle() && surface.windowHandle()->isExposed(); }));
        QObject::connect(&source, &ClickSource::pressed, &source,
                         [this](int button, QPointF position) { presses.append({button, position}); });
    }

    // Runs after a skipped SetUp as well, where xmodmap may be missing, so the result is not
    // checked.
    void TearDown() override { run(QStringLiteral("xmodmap"), {QStringLiteral("-e"), QStringLiteral("pointer = default")}); }

    // Presses `button` with the pointer at `at`; the press the source reports for it.
    std::optional<std::pair<int, QPointF>> click(QPoint at, int button)
    {
        // A press left over from an earlier click would otherwise end the wait at once and be
        // returned as this one.
        presses.clear();
        if (!run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                             QStringLiteral("click"), QString::number(button)}))
            return std::nullopt;
        if (!EventLoop::runUntil([&] { return !presses.isEmpty(); }))
            return std::nullopt;
        return presses.first();
    }

    XInputClickSource source;
    QScreen *right = nullptr;
    QWidget surface;
    QList<std::pair<int, QPointF>> presses;
};

} // namespace

TEST_F(XInputClickSourceTest, ATutorialStepCompletesOnALeftMiddleOrSideClickNearItsTarget)
{
    // On this monitor x is 1280 + 400 = 1680, so a position counted from the screen's own corner
    // would not pass for a global one.
    const QPoint target = right->geometry().topLeft() + QPoint(400, 300);
    struct Case {
        const char *name;
        int button;
        QPoint offset;
        bool completes;
    };
    // The offsets give the distance: (100, 100) is √20000, about 141 px, and still near, while 300
    // px is too far. Right button and wheel fail even at distance 0.
    const Case cases[] = {
        {"left, 141 px away", 1, {100, 100}, true},
        {"middle, on it", 2, {0, 0}, true},
        {"back side button", 8, {0, 10}, true},
        {"forward side button", 9, {10, 0}, true},
        {"right, on it", 3, {0, 0}, false},
        {"wheel, on it", 5, {0, 0}, false},
        {"left, 300 px away", 1, {300, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler timers;
        TutorialSession session(&source, &timers);
        QSignalSpy completed(&session, &TutorialSession::stepCompleted);
        session.begin();
        session.awaitClick(target, right);

        const auto press = click(target + c.offset, c.button);
        // Holds for the cases that must not complete as well: the source reports right button and
        // wheel too, and it is the session that passes them over.
        ASSERT_TRUE(press) << "no press reported";
        EXPECT_EQ(press->first, c.button);
        EXPECT_EQ(press->second, QPointF(target + c.offset)) << "global, in Qt's coordinates";
        // Lets anything still queued arrive before the count, so that a step completing wrongly
        // would show up.
        QCoreApplication::processEvents();
        EXPECT_EQ(completed.count(), c.completes ? 1 : 0);
        EXPECT_EQ(session.isWaiting(), !c.completes);
    }
}

TEST_F(XInputClickSourceTest, ButtonsAreReportedAsTheApplicationsSeeThemAfterTheButtonMap)
{
    // Left-handed: the physical first button acts as the right one.
    ASSERT_TRUE(run(QStringLiteral("xmodmap"), {QStringLiteral("-e"), QStringLiteral("pointer = 3 2 1")}));
    // xdotool presses button 1, whose place in the map "3 2 1" holds 3, and that is the number
    // reported.
    const auto swapped = click(right->geometry().center(), 1);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->first, 3);

    ASSERT_TRUE(run(QStringLiteral("xmodmap"), {QStringLiteral("-e"), QStringLiteral("pointer = default")}));
    // The same source follows the map back, so a map read once at connection would fail here.
    const auto plain = click(right->geometry().center(), 1);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->first, 1);
}

TEST_F(XInputClickSourceTest, ASourceWithoutAConnectionNeverFires)
{
    XInputClickSource unreachable(nullptr, QByteArrayLiteral(":65000"));
    EXPECT_FALSE(unreachable.isConnected());
    QSignalSpy silent(&unreachable, &ClickSource::pressed);
    ASSERT_TRUE(click(right->geometry().center(), 1)) << "the connected source still hears the click";
    QCoreApplication::processEvents();
    // The count of 0 means something because click() has just proved that a press took place.
    EXPECT_EQ(silent.count(), 0);
}
