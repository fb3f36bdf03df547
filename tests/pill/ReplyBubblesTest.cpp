#include "pill/ReplyBubbles.h"

#include "pill/BubbleMarkup.h"
#include "pill/CodeFence.h"

#include "support/QStringPrinter.h"
#include "support/TextCase.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
// Feeds the pieces in order and gathers every bubble as it would be stored, the open one last.
QStringList bubblesOf(const QStringList &pieces)
{
    ReplyBubbles bubbles;
    QStringList out;
    for (const QString &piece : pieces) {
        bubbles.append(piece);
        while (const std::optional<QString> closed = bubbles.takeClosed())
            out.append(ReplyBubbles::finalText(*closed));
    }
    out.append(ReplyBubbles::finalText(bubbles.open()));
    return out;
}
} // namespace

TEST(ReplyBubbles, BreaksSplitInAnyCaseAndSwallowTheSpaceAroundThem)
{
    struct Case {
        QStringList pieces;
        QStringList bubbles;
    };
    const QString para = QString(70, u'a') + QStringLiteral("\n\n") + QString(68, u'b'); // 140 characters
    const Case cases[] = {
        {{QStringLiteral("Hi![BREAK]Open Settings.[BREAK]")}, {QStringLiteral("Hi!"), QStringLiteral("Open Settings."), QString()}},
        {{QStringLiteral("One \n [Break]\n two")}, {QStringLiteral("One"), QStringLiteral("two")}},
        {{QStringLiteral("a[BR"), QStringLiteral("EAK]b")}, {QStringLiteral("a"), QStringLiteral("b")}},
        {{QStringLiteral("x [break] y [BREAK] z")}, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}},
        // 140 characters with a blank line: one bubble; one more character and the blank line splits.
        {{para}, {para}},
        {{para, QStringLiteral("c")}, {QString(70, u'a'), QString(68, u'b') + QStringLiteral("c")}},
        // Counted as the user sees them: a flag is four code units and one character.
        {{QStringLiteral("🇫🇷").repeated(69) + QStringLiteral("\n\n") + QString(69, u'b')},
         {QStringLiteral("🇫🇷").repeated(69) + QStringLiteral("\n\n") + QString(69, u'b')}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bubblesOf(c.pieces), c.bubbles) << c.pieces.join(u'|').toStdString();
}

TEST(ReplyBubbles, FinalTextDropsTagsAndMarkersButKeepsMarkdown)
{
    const TextCase cases[] = {
        {QStringLiteral("Click here [POINT:100,200:Save]  now"), QStringLiteral("Click here now")},
        {QStringLiteral("All done! [TUTORIAL_DONE]"), QStringLiteral("All done!")},
        {QStringLiteral("done [tutorial_done] [Break]"), QStringLiteral("done")},
        {QStringLiteral("**Bold** and `code` [CLICK:1,2]"), QStringLiteral("**Bold** and `code`")},
        {QStringLiteral("[point:1,2] is prose"), QStringLiteral("[point:1,2] is prose")},
    };
    expectEachCase(&ReplyBubbles::finalText, cases);
}

TEST(ReplyBubbles, ABubbleWithoutBreaksClosesAtItsBound)
{
    const qsizetype bound = ReplyBubbles::maxBubbleLength;
    const QString words = QStringLiteral("word ").repeated(bound); // spaces everywhere
    const QString solid = QString(bound * 2 + 10, u'x');           // nowhere to cut but the bound
    const QString emoji = QStringLiteral("x") + QStringLiteral("\U0001F642").repeated(bound); // a pair across the bound
    struct Case {
        const char *name;
        QString text;
        QString firstBubble;
    };
    const Case cases[] = {
        {"cut at the last space", words, QStringLiteral("word ").repeated(bound / 5 - 1) + QStringLiteral("word")},
        {"cut at the bound", solid, QString(bound, u'x')},
        {"a character is never split", emoji, QStringLiteral("x") + QStringLiteral("\U0001F642").repeated(bound / 2 - 1)},
        {"a break beyond the bound does not hold the bubble open", solid.left(bound + 5) + QStringLiteral("[BREAK]tail"),
         QString(bound, u'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One piece at a time, as a stream comes: every closed bubble keeps to the bound.
        ReplyBubbles bubbles;
        QStringList closed;
        for (qsizetype at = 0; at < c.text.size(); at += 97) {
            bubbles.append(c.text.mid(at, 97));
            while (const std::optional<QString> bubble = bubbles.takeClosed())
                closed.append(*bubble);
        }
        ASSERT_FALSE(closed.isEmpty());
        EXPECT_EQ(closed.first(), c.firstBubble);
        for (const QString &bubble : std::as_const(closed))
            EXPECT_LE(bubble.size(), bound);
        EXPECT_LE(bubbles.open().size(), bound);
        // Nothing lost but the spaces cut at.
        QString joined = closed.join(QString()) + bubbles.open();
        EXPECT_EQ(joined.remove(u' ').remove(QStringLiteral("[BREAK]")),
                  QString(c.text).remove(u' ').remove(QStringLiteral("[BREAK]")));
    }
}

// A code block stays whole in one bubble: its blank lines close nothing, its indentation stays,
// and the text after it is the next bubble's.
TEST(ReplyBubbles, ACodeBlockIsNeverCutAtItsBlankLinesAndKeepsItsIndentation)
{
    const QString intro = QString(150, u'a');
    const QString code = QStringLiteral("```py\ndef a():\n    pass\n\n\ndef b():\n    return  1\n```");
    EXPECT_EQ(bubblesOf({intro + QStringLiteral("\n") + code.left(30), code.mid(30) + QStringLiteral("\n\nafter")}),
              (QStringList{intro + QStringLiteral("\n") + code, QStringLiteral("after")}));
}

// A block longer than a bubble is closed at the cut and opened again in the next bubble, so the
// text after it is text.
TEST(ReplyBubbles, ABlockCutAtTheBoundIsClosedAndOpenedAgain)
{
    const QString text = QStringLiteral("```sh\n") + QStringLiteral("echo line\n").repeated(ReplyBubbles::maxBubbleLength / 5)
        + QStringLiteral("```\nafter");
    const QStringList bubbles = bubblesOf({text});
    ASSERT_GE(bubbles.size(), 2);
    for (const QString &bubble : bubbles) {
        for (const CodeFence::Block &block : CodeFence::blocks(bubble))
            EXPECT_TRUE(block.closed) << bubble.left(40).toStdString();
    }
    EXPECT_TRUE(bubbles.at(bubbles.size() - 2).endsWith(QStringLiteral("```")));
    EXPECT_EQ(bubbles.last(), QStringLiteral("after"));
    // Nothing of the code lost.
    EXPECT_EQ(bubbles.join(QString()).count(QStringLiteral("echo line")), ReplyBubbles::maxBubbleLength / 5);
}

// A break the model put inside a code block, with a language or without, closes the block in its
// bubble and opens it again in the next, so the closing line ends the block and the paragraph
// after it is text.
TEST(ReplyBubbles, ABreakInsideACodeBlockClosesItAndOpensItAgain)
{
    struct Case {
        const char *name;
        QStringList pieces;
        QStringList bubbles;
    };
    const Case cases[] = {
        {"bare", {QStringLiteral("Run:\n```\nls -la\n[BREAK]\ncd /tmp\n```\n\nThat lists them.")},
         {QStringLiteral("Run:\n```\nls -la\n```"), QStringLiteral("```\ncd /tmp\n```"), QStringLiteral("That lists them.")}},
        {"with a language", {QStringLiteral("```bash\nls\n[BREAK]\npwd\n```\nafter")},
         {QStringLiteral("```bash\nls\n```"), QStringLiteral("```\npwd\n```"), QStringLiteral("after")}},
        {"streamed, the break before the closing line came",
         {QStringLiteral("```\nls\n[BRE"), QStringLiteral("AK]\npwd\n"), QStringLiteral("```\n\nafter")},
         {QStringLiteral("```\nls\n```"), QStringLiteral("```\npwd\n```"), QStringLiteral("after")}},
        {"a break after the block splits as before", {QStringLiteral("```\nls\n```\n[BREAK]\nafter")},
         {QStringLiteral("```\nls\n```"), QStringLiteral("after")}},
    };
    for (const Case &c : cases) {
        const QStringList bubbles = bubblesOf(c.pieces);
        EXPECT_EQ(bubbles, c.bubbles) << c.name;
        EXPECT_FALSE(BubbleMarkup::toHtml(bubbles.last()).contains(QStringLiteral("after</code>"))) << c.name;
    }
}

// A code block's closing line ends its bubble when text follows, as the drawing ends the code
// there: the text is a message of its own. White space alone after it, or what may still become a
// break, waits for more.
TEST(ReplyBubbles, TheTextAfterACodeBlockIsAMessageOfItsOwn)
{
    struct Case {
        const char *name;
        QStringList pieces;
        QStringList bubbles;
    };
    const Case cases[] = {
        {"bare fence", {QStringLiteral("Run this:\n```\nls -la\n```\nThat lists the files.")},
         {QStringLiteral("Run this:\n```\nls -la\n```"), QStringLiteral("That lists the files.")}},
        {"tildes and a blank line", {QStringLiteral("~~~py\nprint(1)\n~~~\n\n  Then run it.")},
         {QStringLiteral("~~~py\nprint(1)\n~~~"), QStringLiteral("Then run it.")}},
        {"the closing line split over pieces", {QStringLiteral("```\nls\n`"), QStringLiteral("``"), QStringLiteral("\n"),
                                                QStringLiteral("Done.")},
         {QStringLiteral("```\nls\n```"), QStringLiteral("Done.")}},
        {"a longer mark still closes", {QStringLiteral("```\nls\n````\nDone.")}, {QStringLiteral("```\nls\n````"), QStringLiteral("Done.")}},
        {"a fence with text after it is no closing line", {QStringLiteral("```\nls\n```x\n```\nok")},
         {QStringLiteral("```\nls\n```x\n```"), QStringLiteral("ok")}},
        {"two blocks", {QStringLiteral("```\na\n```\n```\nb\n```\nend")},
         {QStringLiteral("```\na\n```"), QStringLiteral("```\nb\n```"), QStringLiteral("end")}},
        {"a break after the closing line, in pieces", {QStringLiteral("```\nls\n```\n[Br"), QStringLiteral("eak]after")},
         {QStringLiteral("```\nls\n```"), QStringLiteral("after")}},
        {"only white space after", {QStringLiteral("```\nls\n```\n\n  ")}, {QStringLiteral("```\nls\n```")}},
        {"a link after", {QStringLiteral("```\nls\n```\n["), QStringLiteral("the docs](https://e.org)")},
         {QStringLiteral("```\nls\n```"), QStringLiteral("[the docs](https://e.org)")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList bubbles = bubblesOf(c.pieces);
        EXPECT_EQ(bubbles, c.bubbles);
        for (const QString &bubble : bubbles) {
            if (!bubble.contains(QStringLiteral("``")) && !bubble.contains(QStringLiteral("~~"))) {
                EXPECT_FALSE(BubbleMarkup::toHtml(bubble).contains(QStringLiteral("<code>"))) << bubble.toStdString();
            }
        }
    }
}
