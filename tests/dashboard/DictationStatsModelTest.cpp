// The words-per-minute card's figures over a real tracker, stored in a temporary defaults file.
#include "dashboard/views/DictationStatsModel.h"
#include "dictation/WPMTracker.h"
#include "platform/UserDefaults.h"
#include "support/FixedClock.h"
#include "support/QStringPrinter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A rate and its expected text, used by both parameterised suites below. The text is read as UTF-8
// because it can hold characters such as "—" and "×".
struct RateCase {
    double rate;
    const char *shown;
};

class FormatWPM : public testing::TestWithParam<RateCase> {};

TEST_P(FormatWPM, RoundsHalvesAwayFromZeroAndDashesNoRate)
{
    EXPECT_EQ(DictationStatsModel::formatWPM(GetParam().rate), QString::fromUtf8(GetParam().shown));
}

// 72.5 gives 73, where rounding halves to even would give 72. A small positive rate still counts
// as a rate, so 0.4 shows "0", while zero, negative and NaN show the dash.
INSTANTIATE_TEST_SUITE_P(Rates, FormatWPM,
                         testing::Values(RateCase{72.5, "73"}, RateCase{72.4, "72"}, RateCase{0.4, "0"}, RateCase{0, "—"},
                                         RateCase{-3, "—"}, RateCase{std::nan(""), "—"}));

class TypingComparison : public testing::TestWithParam<RateCase> {};

TEST_P(TypingComparison, NeverShowsARatioBelowOnePointOhFive)
{
    EXPECT_EQ(DictationStatsModel::typingComparison(GetParam().rate), QString::fromUtf8(GetParam().shown));
}

// The ratios fit a typing speed of 40: 41 / 40 = 1.025 stays "≈ same", 42 / 40 = 1.05 is the first
// shown and rounds to 1.1, and 80 / 40 = 2.0. A rate slower than typing, such as 20, also reads "≈
// same".
INSTANTIATE_TEST_SUITE_P(Rates, TypingComparison,
                         testing::Values(RateCase{0, "—"}, RateCase{20, "≈ same"}, RateCase{41, "≈ same"}, RateCase{42, "1.1×"},
                                         RateCase{80, "2.0×"}));

// The members build on one another in declaration order: the defaults file lies in dir, the
// tracker uses defaults and the clock, and stats reads the tracker. The fixed clock keeps "today"
// from depending on when the test runs.
class StatsCard : public testing::Test
{
protected:
    StatsCard()
        : defaults(dir.filePath(QStringLiteral("defaults.json")))
        , clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0)))
        , tracker(defaults, &clock)
        , stats(tracker)
    {
    }

    // Repeats one word with a trailing space, so the text holds exactly the given number of words.
    void dictate(int words, double seconds) { tracker.record(QStringLiteral("word ").repeated(words), seconds); }

    QTemporaryDir dir;
    UserDefaults defaults;
    FixedClock clock;
    WPMTracker tracker;
    DictationStatsModel stats;
};

TEST_F(StatsCard, WithoutEntriesItShowsTheEmptyPanelAndNoSessionCount)
{
    EXPECT_TRUE(stats.isEmpty());
    EXPECT_EQ(stats.sessionsText(), QString());
}

TEST_F(StatsCard, OneWordTodayIsCountedInTheSingular)
{
    int changes = 0;
    QObject::connect(&stats, &DictationStatsModel::changed, [&] { ++changes; });
    dictate(1, 1.5);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(stats.isEmpty());
    EXPECT_EQ(stats.sessionsText(), QStringLiteral("1 session"));
    EXPECT_EQ(stats.todaySub(), QStringLiteral("1 word today"));
}

// A rate from a few words is noise: one 8-word dictation shows no speed and no comparison, and
// the rates come once a hundred words were said.
TEST_F(StatsCard, ARateShowsOnlyFromAHundredWords)
{
    // 8 words in 5 seconds would be 96 a minute, yet only the word count is shown.
    dictate(8, 5);
    EXPECT_EQ(stats.todaySub(), QStringLiteral("8 words today"));
    EXPECT_EQ(stats.todayValue(), DictationStatsModel::noRate);
    EXPECT_EQ(stats.lifetimeValue(), DictationStatsModel::noRate);
    EXPECT_EQ(stats.typingComparison(), DictationStatsModel::noRate);
    // Brings the total to exactly 100 words, which is enough. The rate covers both entries: 100
    // words in 65 seconds is 92.3 a minute, shown as 92, and 92.3 / 40 gives 2.3×.
    dictate(92, 60);
    EXPECT_EQ(stats.todayValue(), QStringLiteral("92"));
    EXPECT_EQ(stats.lifetimeValue(), QStringLiteral("92"));
    EXPECT_EQ(stats.typingComparison(), QStringLiteral("2.3×"));
}

TEST_F(StatsCard, EntriesFromEarlierDaysLeaveTodayWithoutARate)
{
    dictate(41, 60);
    // The lifetime rate divides total words by total time: 2718 words in 1260 seconds, or 21
    // minutes, is 129.4. Averaging the two entries' own rates, 41 and about 134, would give about
    // 87 instead.
    dictate(2677, 1200);
    // The tracker holds a pointer to this clock, so moving it starts a new day without another
    // entry. The session count and lifetime figures keep both entries; today's drop to none.
    clock.when = clock.when.addDays(1);
    EXPECT_EQ(stats.sessionsText(), QStringLiteral("2 sessions"));
    EXPECT_EQ(stats.todayValue(), QStringLiteral("—"));
    EXPECT_EQ(stats.todaySub(), QStringLiteral("0 words today"));
    EXPECT_EQ(stats.lifetimeValue(), QStringLiteral("129"));
    EXPECT_EQ(stats.lifetimeSub(), QStringLiteral("2718 words all-time"));
    EXPECT_EQ(stats.typingComparison(), QStringLiteral("3.2×"));
}

} // namespace
