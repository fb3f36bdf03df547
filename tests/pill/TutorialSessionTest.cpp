#include "pill/TutorialSession.h"
#include "support/EventLoop.h"
#include "support/FakeClickSource.h"
#include "support/ManualScheduler.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
class TutorialSessionTest : public ::testing::Test
{
protected:
    // Lets the queued handlers run.
    void settle() { QCoreApplication::processEvents(); }

    FakeClickSource clicks;
    ManualScheduler timers;
    TutorialSession session{&clicks, &timers};
    QSignalSpy completed{&session, &TutorialSession::stepCompleted};
    QSignalSpy timedOut{&session, &TutorialSession::stepTimedOut};
};
} // namespace

TEST_F(TutorialSessionTest, AClickCountsByDistanceAndButton)
{
    struct Case {
        const char *name;
        QPointF target;
        QPointF click;
        int button;
        bool matches;
    };
    const Case cases[] = {
        {"left, 159 away", {300, 300}, {300, 459}, 1, true},
        {"left, 161 away", {300, 300}, {300, 461}, 1, false},
        {"right screen, 159 away", {1500, 400}, {1500 + 159, 400}, 1, true},
        {"right screen, 161 away", {1500, 400}, {1500, 400 - 161}, 1, false},
        {"middle", {300, 300}, {300, 300}, 2, true},
        {"side back", {300, 300}, {300, 300}, 8, true},
        {"side forward", {300, 300}, {300, 300}, 9, true},
        {"right", {300, 300}, {300, 300}, 3, false},
        {"wheel up", {300, 300}, {300, 300}, 4, false},
        {"wheel right", {300, 300}, {300, 300}, 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        completed.clear();
        session.begin();
        session.awaitClick(c.target, QGuiApplication::primaryScreen());
        clicks.press(c.button, c.click);
        settle();
        EXPECT_EQ(completed.size(), c.matches ? 1 : 0);
        EXPECT_EQ(session.isWaiting(), !c.matches);
        session.end(QStringLiteral("next case"));
    }
}

TEST_F(TutorialSessionTest, ADoubleClickCompletesOneStep)
{
    session.begin();
    session.awaitClick({100, 100}, QGuiApplication::primaryScreen());
    clicks.press(1, {100, 100});
    clicks.press(1, {100, 100});
    settle();
    EXPECT_EQ(completed.size(), 1);
}

TEST_F(TutorialSessionTest, AClickAfterTheEndChangesNothing)
{
    session.begin();
    session.awaitClick({100, 100}, QGuiApplication::primaryScreen());
    clicks.press(1, {100, 100});
    session.end(QStringLiteral("user typed off-script"));
    settle();
    EXPECT_EQ(completed.size(), 0);
    timers.advance(TutorialSession::watcherTimeoutSeconds * 1000);
    settle();
    EXPECT_EQ(timedOut.size(), 0);
}

TEST_F(TutorialSessionTest, AStepTimesOutAfterThreeMinutesAndTheTutorialGoesOn)
{
    session.begin();
    session.awaitClick({100, 100}, QGuiApplication::primaryScreen());
    timers.advance(TutorialSession::watcherTimeoutSeconds * 1000 - 1);
    settle();
    EXPECT_EQ(timedOut.size(), 0);
    timers.advance(1);
    settle();
    EXPECT_EQ(timedOut.size(), 1);
    EXPECT_TRUE(session.isActive());
    clicks.press(1, {100, 100});
    settle();
    EXPECT_EQ(completed.size(), 0);
}

TEST_F(TutorialSessionTest, ANewStepReplacesTheWaitingOne)
{
    session.begin();
    session.awaitClick({100, 100}, QGuiApplication::primaryScreen());
    timers.advance(100000);
    session.awaitClick({900, 100}, QGuiApplication::primaryScreen());
    EXPECT_EQ(session.stepCount(), 2);
    clicks.press(1, {100, 100});
    timers.advance(TutorialSession::watcherTimeoutSeconds * 1000 - 100000);
    settle();
    EXPECT_EQ(completed.size(), 0);
    EXPECT_EQ(timedOut.size(), 0);
    clicks.press(1, {900, 100});
    settle();
    EXPECT_EQ(completed.size(), 1);
}

TEST_F(TutorialSessionTest, WithoutATutorialNothingWaits)
{
    session.awaitClick({100, 100}, QGuiApplication::primaryScreen());
    EXPECT_EQ(session.stepCount(), 0);
    EXPECT_FALSE(session.isWaiting());
    EXPECT_FALSE(timers.hasPending());
}

TEST_F(TutorialSessionTest, WhereClicksInOtherProgramsGoUnheardAStepWaitsForNext)
{
    clicks.wholeDesktop = false;
    session.begin();
    session.awaitClick({100, 100}, QGuiApplication::primaryScreen());
    EXPECT_TRUE(session.advancesOnNext());
    EXPECT_TRUE(session.isWaiting());
    // No time limit: a nudge after three minutes would blame the user for a click we cannot hear.
    timers.advance(TutorialSession::watcherTimeoutSeconds * 1000 * 4);
    settle();
    EXPECT_EQ(timedOut.size(), 0);
    EXPECT_TRUE(session.isWaiting());

    session.nextSaid();
    EXPECT_FALSE(session.isWaiting());
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(completed.size(), 0) << "the pill asks for the next step itself, with the user's message";

    clicks.wholeDesktop = true;
    EXPECT_FALSE(session.advancesOnNext());
}

TEST(TutorialSessionNext, WhatCountsAsNext)
{
    const struct {
        const char *text;
        bool next;
    } cases[] = {
        {"next", true},      {"Next.", true},  {"  NEXT step ", true}, {"done!", true},         {"ok, next", true},
        {"I clicked it", true}, {"next to the menu?", false}, {"what next about the settings", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TutorialSession::isNext(QString::fromUtf8(c.text)), c.next) << c.text;
}
