#include "platform/DateCodec.h"
#include "support/QStringPrinter.h"

#include <QTimeZone>

#include <gtest/gtest.h>

TEST(DateCodecTest, StrictReaderTakesOnlyWholeSecondsInUtc)
{
    const QDateTime expected(QDate(2025, 1, 31), QTime(9, 15, 0), QTimeZone::utc());
    EXPECT_EQ(DateCodec::fromIso8601Strict(QStringLiteral("2025-01-31T09:15:00Z")), expected);
    // The hour a clock change skips in many zones is a plain hour in UTC.
    EXPECT_TRUE(DateCodec::fromIso8601Strict(QStringLiteral("2025-03-30T02:30:00Z")));
    for (const char *text : {"2025-01-31T09:15:00.000Z", "2025-01-31T09:15:00+00:00", "2025-01-31T09:15:00", "2025-01-31 09:15:00Z",
                             "2025-02-30T09:15:00Z", "2025-01-31T24:15:00Z", "２025-01-31T09:15:00Z", "", "garbage"}) {
        EXPECT_FALSE(DateCodec::fromIso8601Strict(QString::fromUtf8(text))) << text;
    }
    // The lenient reader still takes fractions, for the files that write them.
    EXPECT_EQ(DateCodec::fromIso8601(QStringLiteral("2025-01-31T09:15:00.000Z")), expected);
}
