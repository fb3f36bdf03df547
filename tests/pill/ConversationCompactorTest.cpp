/*
 * Checks how compact() turns a flat list of role and text messages into recent exchanges plus an
 * optional text summary of the older ones. The parameterised suite compares the whole
 * CompactedHistory for each message list, and a separate test covers the cap on the summary's
 * length. The expected values fix three limits: eight exchanges kept as they are, 220 characters
 * for a side of a summarised exchange and 2,400 characters for the summary. Input and expected
 * output are built from the same "u<i>" / "a<i>" texts, so adding exchanges(8) to a list pushes
 * whatever stands before it into the summary.
 */
#include "pill/ConversationCompactor.h"

#include <gtest/gtest.h>

using namespace ConversationCompactor;

namespace {
QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

Message user(const QString &text) { return {QStringLiteral("user"), text}; }
Message assistant(const QString &text) { return {QStringLiteral("assistant"), text}; }

// `count` exchanges "u<i>" / "a<i>".
QList<Message> exchanges(int count)
{
    QList<Message> messages;
    for (int i = 0; i < count; ++i) {
        messages << user(QStringLiteral("u%1").arg(i));
        messages << assistant(QStringLiteral("a%1").arg(i));
    }
    return messages;
}

// Half-open range with the same texts as exchanges(): numbered(1, 9) is u1/a1 to u8/a8, eight
// exchanges.
QList<Exchange> numbered(int from, int to)
{
    QList<Exchange> out;
    for (int i = from; i < to; ++i)
        out.append({QStringLiteral("u%1").arg(i), QStringLiteral("a%1").arg(i)});
    return out;
}

// Comes on top of the limit: a side clipped at 220 characters is 221 long with it.
const QString ellipsis = QStringLiteral(u"…");

struct CompactCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    QList<Message> messages;
    // The summary comes first, then the recent exchanges. std::nullopt says that nothing was
    // folded, which is not the same as an empty summary.
    CompactedHistory expected;
};
} // namespace

class Compaction : public testing::TestWithParam<CompactCase>
{
};

TEST_P(Compaction, FoldsOlderExchanges)
{
    EXPECT_EQ(compact(GetParam().messages), GetParam().expected);
}

// A user text opens an exchange and any other role fills its answer; blank texts do neither. In
// "olderSidesOnOneLine" the second user message opens a new exchange, so there are 2 + 7 = 9 and
// just the first one is folded. Its final line feed is trimmed away and the inner one becomes a
// space.
INSTANTIATE_TEST_SUITE_P(
    ConversationCompactor, Compaction,
    testing::Values(
        CompactCase{"empty", {}, {std::nullopt, {}}},
        CompactCase{"eightExchanges", exchanges(8), {std::nullopt, numbered(0, 8)}},
        CompactCase{"nineExchanges", exchanges(9), {QStringLiteral("User: u0\nAssistant: a0"), numbered(1, 9)}},
        CompactCase{"blanksDoNotCountOrClose",
                    {user(QStringLiteral(" ask ")), user(QStringLiteral(" \n\t")), assistant(QString()),
                     assistant(QStringLiteral("answer\n"))},
                    {std::nullopt, {{QStringLiteral("ask"), QStringLiteral("answer")}}}},
        CompactCase{"threeUsersInARow",
                    {user(QStringLiteral("one")), user(QStringLiteral("two")), user(QStringLiteral("three")),
                     assistant(QStringLiteral("reply"))},
                    {std::nullopt,
                     {{QStringLiteral("one"), QString()},
                      {QStringLiteral("two"), QString()},
                      {QStringLiteral("three"), QStringLiteral("reply")}}}},
        CompactCase{"leadingAssistantAndTrailingUser",
                    {assistant(QStringLiteral("hi there")), user(QStringLiteral("last"))},
                    {std::nullopt, {{QString(), QStringLiteral("hi there")}, {QStringLiteral("last"), QString()}}}},
        CompactCase{"otherRolesCountAsTheAssistant",
                    {user(QStringLiteral("q")), Message{QStringLiteral("tool"), QStringLiteral("r")}},
                    {std::nullopt, {{QStringLiteral("q"), QStringLiteral("r")}}}},
        // The older exchange: line feeds become spaces, an empty side keeps its label.
        CompactCase{"olderSidesOnOneLine",
                    QList<Message>{user(QStringLiteral("first\nsecond\n")), user(QStringLiteral("again"))}
                        + exchanges(7),
                    {QStringLiteral("User: first second\nAssistant: "),
                     QList<Exchange>{{QStringLiteral("again"), QString()}} + numbered(0, 7)}},
        CompactCase{"sideOf220StaysWhole",
                    QList<Message>{user(repeated(QStringLiteral("x"), 220)), assistant(QStringLiteral("ok"))}
                        + exchanges(8),
                    {QStringLiteral("User: ") + repeated(QStringLiteral("x"), 220) + QStringLiteral("\nAssistant: ok"),
                     numbered(0, 8)}},
        CompactCase{"sideOf221IsClipped",
                    QList<Message>{user(repeated(QStringLiteral("x"), 221)), assistant(QStringLiteral("ok"))}
                        + exchanges(8),
                    {QStringLiteral("User: ") + repeated(QStringLiteral("x"), 220) + ellipsis
                         + QStringLiteral("\nAssistant: ok"),
                     numbered(0, 8)}},
        // The cut lands after a space, which is trimmed before the ellipsis.
        CompactCase{"clipTrimsBeforeTheEllipsis",
                    QList<Message>{user(repeated(QStringLiteral("x"), 219) + QStringLiteral(" yyy")),
                                   assistant(QStringLiteral("ok"))}
                        + exchanges(8),
                    {QStringLiteral("User: ") + repeated(QStringLiteral("x"), 219) + ellipsis
                         + QStringLiteral("\nAssistant: ok"),
                     numbered(0, 8)}},
        // Counted in characters: 221 toned emoji are 884 UTF-16 units.
        CompactCase{"clipCountsEmojiOnce",
                    QList<Message>{user(repeated(QStringLiteral(u"👍🏽"), 221)), assistant(QStringLiteral("ok"))}
                        + exchanges(8),
                    {QStringLiteral("User: ") + repeated(QStringLiteral(u"👍🏽"), 220) + ellipsis
                         + QStringLiteral("\nAssistant: ok"),
                     numbered(0, 8)}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConversationCompactor, ALongSummaryKeepsItsLast2400Characters)
{
    // 21 older blocks of 120 characters each ("User: " + 100 emoji + "\nAssistant: ok"), joined by
    // line feeds: 2,540 characters, so the first 140 go: block one, its line feed and 19 more.
    const QString emoji = QStringLiteral(u"👍🏽");
    QList<Message> messages;
    for (int i = 0; i < 21; ++i)
        messages << user(repeated(emoji, 100)) << assistant(QStringLiteral("ok"));
    // These fill all eight recent places, so the 21 emoji exchanges before them are folded.
    messages += exchanges(8);

    const CompactedHistory history = compact(messages);
    const QString block = QStringLiteral("User: ") + repeated(emoji, 100) + QStringLiteral("\nAssistant: ok");
    // Of the 21 blocks the first is dropped and the second is cut, which leaves 19 whole ones.
    QStringList rest;
    for (int i = 0; i < 19; ++i)
        rest << block;
    // The 19 extra characters are the six of "User: " and 13 emoji, so 87 of the second block's
    // 100 emoji remain. Kept are 87 + 14 + 19 blocks of 120 + 19 line feeds = 2,400; the ellipsis
    // and its line feed are added to that.
    const QString expected = ellipsis + QStringLiteral("\n") + repeated(emoji, 87) + QStringLiteral("\nAssistant: ok\n")
                             + rest.join(QLatin1Char('\n'));
    EXPECT_EQ(history.summary, expected);
    EXPECT_EQ(history.recent, numbered(0, 8));
}
