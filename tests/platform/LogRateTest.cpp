#include "platform/LogRate.h"

#include "support/QStringPrinter.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {
const QString category = QStringLiteral("com.tovrine.brenvoll.AppDelegate");
const QString gestureLine = QStringLiteral("Brenvoll AppDelegate: gesture notch tap");
} // namespace

// A stream of one line, as ten thousand gestures in a second give: a few lines, then one that
// counts the rest when its ten seconds end; the next stream starts a window of its own.
TEST(LogRate, ARepeatedLineIsWrittenAFewTimesAndThenCounted)
{
    LogRate rate;
    QStringList due;
    int written = 0;
    for (int i = 0; i < 100000; ++i)
        written += rate.admit(category, gestureLine, i / 10, &due) ? 1 : 0;
    EXPECT_EQ(written, 10);
    EXPECT_TRUE(due.isEmpty());
    EXPECT_EQ(rate.nextDueMs(), 10000);
    EXPECT_TRUE(rate.expire(9999).isEmpty());
    EXPECT_EQ(rate.expire(10000),
              QStringList{category + QChar(0) + gestureLine + QStringLiteral(" … and 99,990 more in the last 10 s")});
    EXPECT_EQ(rate.nextDueMs(), -1);

    EXPECT_TRUE(rate.admit(category, gestureLine, 20000, &due));
    EXPECT_TRUE(due.isEmpty());
}

// Lines at a hand's pace, and the same text from two places, are all written.
TEST(LogRate, LinesAtAUsersPaceAreAllWritten)
{
    LogRate rate;
    QStringList due;
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(rate.admit(category, gestureLine, i * 1000, &due)) << i;
        ASSERT_TRUE(rate.admit(QStringLiteral("com.tovrine.brenvoll.KeyGestureFeed"), gestureLine, i * 1000, &due)) << i;
    }
    EXPECT_TRUE(due.isEmpty());
}

// Lines that all differ (a stamp or a URL from outside) pass at a bounded rate once the burst is
// spent; what went past it is counted in one line.
TEST(LogRate, LinesThatAllDifferPassAtABoundedRate)
{
    LogRate rate({.repeatsPerWindow = 10, .windowMs = 10000, .linesPerSecond = 100, .burst = 2000});
    QStringList due;
    int written = 0;
    for (int i = 0; i < 100000; ++i)
        written += rate.admit(category, QStringLiteral("stamped %1 ms from now").arg(i), i / 10, &due) ? 1 : 0;
    // 10 s of lines: the burst, and a hundred a second after it.
    EXPECT_GE(written, 2000);
    EXPECT_LE(written, 2000 + 100 * 10 + 1);
    const QStringList summaries = due + rate.expire(20000, true);
    ASSERT_FALSE(summaries.isEmpty());
    EXPECT_TRUE(summaries.last().endsWith(
        QStringLiteral("%1 lines were not written in the last 10 s, past the log's rate").arg(QLocale(QLocale::English).toString(100000 - written))))
        << summaries.last().toStdString();
}
