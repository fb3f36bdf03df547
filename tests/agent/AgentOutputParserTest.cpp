/*
 * Checks how an agent's reply is split into the text shown to the user, a short list of suggested
 * actions and an optional task title. The first test feeds whole replies through the parser and
 * compares all three parts with a table of expected results. The second looks at one long bullet
 * made of characters that take several code units each, and uses the Graphemes helpers to check
 * where it is cut. Both call the static parse function with nothing carried over between calls, so
 * cases can be added or reordered freely.
 */
#include "agent/AgentOutputParser.h"
#include "platform/Graphemes.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using Result = AgentOutputParser::Result;

TEST(AgentOutputParserTest, SplitsTheReplyFromItsTrailers)
{
    // Each row holds a label for failure messages, the raw reply and the three parts expected from
    // it. A missing title is nullopt, which differs from an empty string.
    struct Case {
        const char *name;
        QString reply;
        Result expected;
    };
    const QString sixty = QString(60, u'a');
    // The rows fix these rules. Only the first four bullets are kept, so a lone dash, One, Two and
    // Three leave out Four and Five. A bullet mark is removed only when a space follows it. Text
    // over 60 characters is cut to 60 plus an ellipsis. The reply is trimmed at its ends, but line
    // breaks around a removed trailer stay: a title of spaces between "Done." and "After" leaves
    // two of them.
    const QList<Case> cases{
        {"no trailers", QStringLiteral("  Done: three files moved.\n\n"), {QStringLiteral("Done: three files moved."), {}, std::nullopt}},
        {"both trailers",
         QStringLiteral("Moved 12 files.\n\n<NEXT_ACTIONS>\n- Open Downloads\n* Undo the move\n\u2022 Review PDFs\n</NEXT_ACTIONS>\nTASK_TITLE: Downloads Cleanup\n"),
         {QStringLiteral("Moved 12 files."),
          {QStringLiteral("Open Downloads"), QStringLiteral("Undo the move"), QStringLiteral("Review PDFs")},
          QStringLiteral("Downloads Cleanup")}},
        {"lower-case tags and marker",
         QStringLiteral("Done.\n<next_actions>\n- Open it\n</next_actions>\ntask_title: Lower Case"),
         {QStringLiteral("Done."), {QStringLiteral("Open it")}, QStringLiteral("Lower Case")}},
        {"unclosed block ends at the title",
         QStringLiteral("Done.\n<NEXT_ACTIONS>\n- Open it\nTASK_TITLE: Still Read"),
         {QStringLiteral("Done."), {QStringLiteral("Open it")}, QStringLiteral("Still Read")}},
        {"unclosed block without title runs to the end",
         QStringLiteral("Done.\n<NEXT_ACTIONS>\n- Open it\n- Close it"),
         {QStringLiteral("Done."), {QStringLiteral("Open it"), QStringLiteral("Close it")}, std::nullopt}},
        {"six bullets, blank lines skipped, a lone dash kept",
         QStringLiteral("Ok\n<NEXT_ACTIONS>\n\n   \n-\n- One\n\t\n- Two\n- Three\n- Four\n- Five\n</NEXT_ACTIONS>"),
         {QStringLiteral("Ok"), {QStringLiteral("-"), QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}, std::nullopt}},
        {"numbers and dashes without a space stay",
         QStringLiteral("Ok\n<NEXT_ACTIONS>\n1. Open Finder\n-Close Finder\n</NEXT_ACTIONS>"),
         {QStringLiteral("Ok"), {QStringLiteral("1. Open Finder"), QStringLiteral("-Close Finder")}, std::nullopt}},
        {"a 75-character bullet",
         QStringLiteral("Ok\n<NEXT_ACTIONS>\n- ") + sixty + QString(15, u'b') + QStringLiteral("\n</NEXT_ACTIONS>"),
         {QStringLiteral("Ok"), {sixty + QStringLiteral("\u2026")}, std::nullopt}},
        {"title of spaces only", QStringLiteral("Done.\nTASK_TITLE:    \nAfter"), {QStringLiteral("Done.\n\nAfter"), {}, std::nullopt}},
        {"text before the marker on its line stays",
         QStringLiteral("Done. TASK_TITLE: Inline Title\nMore text"),
         {QStringLiteral("Done. \nMore text"), {}, QStringLiteral("Inline Title")}},
        {"title ended by a line separator", QStringLiteral("Done.\nTASK_TITLE: Sep\u2028Tail"), {QStringLiteral("Done.\n\u2028Tail"), {}, QStringLiteral("Sep")}},
        {"only the first block and marker are handled",
         QStringLiteral("A\n<NEXT_ACTIONS>\n- One\n</NEXT_ACTIONS>\nB\n<NEXT_ACTIONS>\n- Two\n</NEXT_ACTIONS>\nTASK_TITLE: First\nTASK_TITLE: Second"),
         {QStringLiteral("A\n\nB\n<NEXT_ACTIONS>\n- Two\n</NEXT_ACTIONS>\n\nTASK_TITLE: Second"), {QStringLiteral("One")}, QStringLiteral("First")}},
        {"trailers only", QStringLiteral("<NEXT_ACTIONS>\n- One\n</NEXT_ACTIONS>\nTASK_TITLE: Bare"), {QString(), {QStringLiteral("One")}, QStringLiteral("Bare")}},
        {"CRLF lines", QStringLiteral("Ok\r\n<NEXT_ACTIONS>\r\n- One\r\n- Two\r\n</NEXT_ACTIONS>\r\nTASK_TITLE: Crlf\r\n"),
         {QStringLiteral("Ok"), {QStringLiteral("One"), QStringLiteral("Two")}, QStringLiteral("Crlf")}},
    };
    for (const Case &c : cases) {
        // Adds the row's label to any failure below. The checks are EXPECT, so one wrong field
        // does not hide the others or the remaining rows.
        SCOPED_TRACE(c.name);
        const Result result = AgentOutputParser::parse(c.reply);
        EXPECT_EQ(result.userFacingText, c.expected.userFacingText);
        EXPECT_EQ(result.suggestedActions, c.expected.suggestedActions);
        EXPECT_EQ(result.taskTitle, c.expected.taskTitle);
    }
}

TEST(AgentOutputParserTest, LongBulletsAreCutBetweenUserPerceivedCharacters)
{
    // 75 user-perceived characters: flags, skin-toned thumbs and letters with stacked marks.
    QString bullet;
    // Each piece is one visible character but takes 4, 4 and 3 UTF-16 units, so the 75 pieces make
    // 275 units. A cut after 60 units would keep far too few characters.
    const QStringList pieces{QStringLiteral("\U0001F1EB\U0001F1F7"), QStringLiteral("\U0001F44D\U0001F3FD"), QStringLiteral("e\u0301\u0323")};
    for (int i = 0; i < 75; ++i)
        bullet += pieces.at(i % 3);
    // Confirms the premise first: if the helper counted these pieces differently, the checks on 60
    // and 61 below would mean nothing.
    ASSERT_EQ(Graphemes::count(bullet), 75);

    const Result result = AgentOutputParser::parse(QStringLiteral("Ok\n<NEXT_ACTIONS>\n- ") + bullet + QStringLiteral("\n</NEXT_ACTIONS>"));
    // An ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(result.suggestedActions.size(), 1);
    const QString action = result.suggestedActions.first();
    // Sixty kept characters plus the ellipsis, which counts as one.
    EXPECT_EQ(Graphemes::count(action), 61);
    EXPECT_EQ(action, Graphemes::left(bullet, 60) + QStringLiteral("\u2026"));
    EXPECT_TRUE(action.startsWith(pieces[0] + pieces[1] + pieces[2]));
    // The last kept piece has index 59, and 59 % 3 = 2. Finding the letter with both its marks
    // before the ellipsis shows that the cut did not split it.
    EXPECT_TRUE(action.endsWith(pieces[2] + QStringLiteral("\u2026")));
}
