// A relaunched instance waits for the one it replaces to be gone before it claims the lock.
#include "platform/Relaunch.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(RelaunchTest, WaitsForThePredecessorToExit)
{
    QProcess predecessor;
    predecessor.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
    ASSERT_TRUE(predecessor.waitForStarted());
    qputenv(qPrintable(Relaunch::predecessorVariable), QByteArray::number(predecessor.processId()));
    EXPECT_TRUE(Relaunch::waitForPredecessor(20000));
    // The variable is used up: a later launch from this process waits for nothing.
    EXPECT_TRUE(qEnvironmentVariableIsEmpty(qPrintable(Relaunch::predecessorVariable)));
    predecessor.waitForFinished();
}

TEST(RelaunchTest, GivesUpOnAPredecessorThatStays)
{
    QProcess predecessor;
    predecessor.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(predecessor.waitForStarted());
    qputenv(qPrintable(Relaunch::predecessorVariable), QByteArray::number(predecessor.processId()));
    EXPECT_FALSE(Relaunch::waitForPredecessor(200));
    predecessor.kill();
    predecessor.waitForFinished();
}

TEST(RelaunchTest, AnOrdinaryLaunchDoesNotWait)
{
    qunsetenv(qPrintable(Relaunch::predecessorVariable));
    EXPECT_TRUE(Relaunch::waitForPredecessor(0));
    qputenv(qPrintable(Relaunch::predecessorVariable), "not a number");
    EXPECT_TRUE(Relaunch::waitForPredecessor(0));
}

} // namespace
