/*
 * Checks that text is counted and cut by what a reader sees as one character, using samples that
 * take several UTF-16 units each. The counting cases run as a parameterised suite; the cutting
 * test joins the same samples into one string.
 */
#include "platform/Graphemes.h"

#include <gtest/gtest.h>

namespace {
const QString thumbMedium = QStringLiteral(u"👍🏽");          // emoji + skin tone: 4 UTF-16 units
const QString family = QStringLiteral(u"👨‍👩‍👧");               // joined by zero-width joiners
const QString flag = QStringLiteral(u"🇳🇴");                   // two regional indicators
const QString accented = QStringLiteral(u"e\u0301");          // e + combining acute

struct CountCase {
    const char *name;
    QString text;
    qsizetype graphemes;
};
} // namespace

class GraphemeCount : public testing::TestWithParam<CountCase>
{
};

TEST_P(GraphemeCount, CountsWhatTheUserSees)
{
    EXPECT_EQ(Graphemes::count(GetParam().text), GetParam().graphemes);
}

// Doubled samples show that neighbours are not merged: four regional indicators make two flags. A
// carriage return with its line feed is one grapheme, so "a\r\nb" gives 3.
INSTANTIATE_TEST_SUITE_P(Graphemes, GraphemeCount,
                         testing::Values(CountCase{"empty", QString(), 0}, CountCase{"ascii", QStringLiteral("abc"), 3},
                                         CountCase{"skinTone", thumbMedium + thumbMedium, 2},
                                         CountCase{"zwjFamily", family, 1}, CountCase{"flag", flag + flag, 2},
                                         CountCase{"combining", accented + accented, 2},
                                         CountCase{"crlf", QStringLiteral("a\r\nb"), 3}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Graphemes, LeftAndRightNeverCutInsideACharacter)
{
    // Five graphemes in 19 UTF-16 units (4 + 8 + 1 + 4 + 2). The first two cover 12 units and the
    // last two 6, so cutting by units would split them.
    const QString text = thumbMedium + family + QStringLiteral("x") + flag + accented;
    EXPECT_EQ(Graphemes::left(text, 2), thumbMedium + family);
    EXPECT_EQ(Graphemes::right(text, 2), flag + accented);
    EXPECT_EQ(Graphemes::left(text, 0), QString());
    EXPECT_EQ(Graphemes::right(text, 0), QString());
    // Asking for as many or more than there are gives the whole text.
    EXPECT_EQ(Graphemes::left(text, 5), text);
    EXPECT_EQ(Graphemes::right(text, 9), text);
}
