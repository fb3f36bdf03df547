#include "pill/ReplyBubbles.h"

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
