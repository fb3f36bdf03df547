#include "platform/LogRate.h"

#include "support/QStringPrinter.h"

#include <QLocale>

#include <algorithm>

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

// A line longer than the bound is cut at a character, never inside one, and says how much of it
// went; the line as written is never longer than the bound.
TEST(LogRate, ALongLineIsCutToTheBoundAtACharacter)
{
    constexpr qint64 bound = 1000;
    struct Case {
        const char *name;
        QString text;
        bool cut;
    };
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\x99"); // four bytes, a surrogate pair
    const Case cases[] = {
        {"short", QStringLiteral("Brenvoll AppDelegate: gesture notch tap"), false},
        {"exactly the bound", QString(bound, u'a'), false},
        {"ASCII", QString(100000, u'a'), true},
        {"two-byte letters", QString(5000, QChar(0x00E9)), true},
        {"three-byte signs", QString(5000, QChar(0x20AC)), true},
        {"surrogate pairs", emoji.repeated(3000), true},
        {"a pair across the bound", QString(bound - 40, u'a') + emoji.repeated(100), true},
    };
    for (const Case &c : cases) {
        const QString written = LogRate::cut(c.text, bound);
        EXPECT_LE(LogRate::utf8Size(written), bound) << c.name;
        EXPECT_EQ(LogRate::utf8Size(c.text), c.text.toUtf8().size()) << c.name;
        if (!c.cut) {
            EXPECT_EQ(written, c.text) << c.name;
            continue;
        }
        EXPECT_GT(LogRate::utf8Size(written), bound - 8) << c.name;
        const qsizetype note = written.lastIndexOf(QStringLiteral(" … ("));
        ASSERT_GT(note, 0) << c.name;
        const QString kept = written.left(note);
        EXPECT_TRUE(c.text.startsWith(kept)) << c.name;
        EXPECT_FALSE(kept.back().isHighSurrogate()) << c.name;
        EXPECT_EQ(written.mid(note), QStringLiteral(" … (%1 more bytes not written)").arg(c.text.toUtf8().size() - kept.toUtf8().size()))
            << c.name;
    }
}

// One source writing long lines that all differ (the text another process sent, say) writes at
// most its bytes in a window, and what it could not write is counted once when the window ends;
// another source's lines meanwhile are written.
TEST(LogRate, ASourceWritesAtMostItsBytesInAWindow)
{
    const LogRate::Limits limits;
    LogRate rate(limits);
    const QString loud = QStringLiteral("com.tovrine.brenvoll.AppDelegate");
    const QString other = QStringLiteral("com.tovrine.brenvoll.KeyGestureFeed");
    QStringList due;
    qint64 writtenBytes = 0;
    int dropped = 0;
    qint64 droppedBytes = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t now = i * 5; // 10 s in all
        const QString line = rate.fit(QStringLiteral("URL event %1 ").arg(i) + QString(16 * 1024, u'b'));
        ASSERT_LE(LogRate::utf8Size(line), limits.maxLineBytes);
        const qint64 bytes = loud.size() + 2 + LogRate::utf8Size(line) + 1;
        if (rate.admit(loud, line, now, &due)) {
            writtenBytes += bytes;
        } else {
            ++dropped;
            droppedBytes += bytes;
        }
        if (i % 100 == 0) {
            EXPECT_TRUE(rate.admit(other, QStringLiteral("Brenvoll KeyGestureFeed: %1").arg(i), now, &due)) << i;
        }
    }
    EXPECT_LE(writtenBytes, limits.sourceBytesPerWindow);
    EXPECT_GT(writtenBytes, limits.sourceBytesPerWindow - limits.maxLineBytes - 64);
    EXPECT_TRUE(due.isEmpty());
    EXPECT_EQ(rate.nextDueMs(), limits.windowMs);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(rate.expire(limits.windowMs),
              QStringList{QStringLiteral("com.tovrine.brenvoll.LogRate") + QChar(0)
                          + QStringLiteral("Brenvoll LogRate: %1 lines (%2 bytes) of %3 were not written in the last 10 s, past the "
                                           "262,144 bytes one source may write")
                                .arg(english.toString(dropped), english.toString(droppedBytes), loud)});
    EXPECT_EQ(rate.nextDueMs(), -1);
    // The next window writes again.
    EXPECT_TRUE(rate.admit(loud, rate.fit(QString(64 * 1024, u'c')), limits.windowMs + 1, &due));
}

// Many sources together write no more bytes than the log's byte rate lets through.
TEST(LogRate, AllSourcesTogetherPassAtABoundedByteRate)
{
    const LogRate::Limits limits;
    LogRate rate(limits);
    QStringList due;
    qint64 writtenBytes = 0;
    for (int i = 0; i < 100000; ++i) {
        const QString category = QStringLiteral("com.tovrine.brenvoll.Source%1").arg(i % 200);
        const QString line = rate.fit(QStringLiteral("%1 ").arg(i) + QString(2000, u'x'));
        if (rate.admit(category, line, i / 10, &due))
            writtenBytes += category.size() + 2 + LogRate::utf8Size(line) + 1;
    }
    // 10 s of lines: the byte burst, and the byte rate after it.
    EXPECT_LE(writtenBytes, limits.byteBurst + limits.bytesPerSecond * 10);
    EXPECT_GT(writtenBytes, limits.byteBurst);
    const QStringList summaries = due + rate.expire(20000, true);
    EXPECT_TRUE(std::any_of(summaries.cbegin(), summaries.cend(),
                            [](const QString &s) { return s.contains(QStringLiteral("lines were not written in the last 10 s, past the log's rate")); }));
}
