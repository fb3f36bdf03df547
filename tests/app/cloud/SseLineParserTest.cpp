/*
 * Checks that SseLineParser yields the same lines however a byte stream is chunked. parseInPieces
 * slices the stream at given offsets, feeds the slices in order to one parser, then calls finish
 * to flush the last line. The bound cases run that loop themselves, because they must read
 * overflowed() between the last feed and finish.
 */
#include "app/cloud/SseLineParser.h"

#include <gtest/gtest.h>

namespace {
// The cuts are offsets from the start of the stream, ascending and within its size, because
// sliced() must not get a negative length. For "a\rb\r" with {2} the parser sees "a\r", then
// "b\r".
QList<QByteArray> parseInPieces(const QByteArray &stream, const QList<qsizetype> &cuts)
{
    SseLineParser parser;
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        parser.feed(QByteArrayView(stream).sliced(from, cut - from), lines);
        from = cut;
    }
    parser.feed(QByteArrayView(stream).sliced(from), lines);
    parser.finish(lines);
    return lines;
}
} // namespace

TEST(SseLineParser, EveryLineBreakStyleAndEveryTwoWaySplitGiveTheSameLines)
{
    // "é" and "🙂" are multi-byte: a split inside them must not damage them.
    const QByteArray stream = "event: a\r\ndata: caf\xc3\xa9\rdata: \xf0\x9f\x99\x82\n\n\r\n\rdata: last";
    // The run after the emoji holds LF, LF, CRLF and CR: the first ends the data line, the other
    // three are empty lines and add nothing.
    const QList<QByteArray> expected{"event: a", "data: caf\xc3\xa9", "data: \xf0\x9f\x99\x82", "data: last"};
    EXPECT_EQ(parseInPieces(stream, {}), expected);
    for (qsizetype cut = 1; cut < stream.size(); ++cut)
        EXPECT_EQ(parseInPieces(stream, {cut}), expected) << "split at " << cut;
    // One byte at a time.
    QList<qsizetype> everyByte;
    for (qsizetype i = 1; i < stream.size(); ++i)
        everyByte.append(i);
    EXPECT_EQ(parseInPieces(stream, everyByte), expected);
}

TEST(SseLineParser, CrAtTheEndOfAChunkFollowedByAnotherLine)
{
    // A CR ending one chunk and a chunk that does not start with LF: two separate lines.
    EXPECT_EQ(parseInPieces("a\rb\r", {2}), (QList<QByteArray>{"a", "b"}));
    // CR CR is an empty line between, which is skipped.
    EXPECT_EQ(parseInPieces("a\r\rb", {2}), (QList<QByteArray>{"a", "b"}));
}

TEST(SseLineParser, DataPayloadNeedsTheSpace)
{
    QByteArrayView payload;
    EXPECT_TRUE(SseLineParser::dataPayload("data: {\"x\":1}", payload));
    EXPECT_EQ(payload, "{\"x\":1}");
    EXPECT_FALSE(SseLineParser::dataPayload("data:{\"x\":1}", payload));
    EXPECT_FALSE(SseLineParser::dataPayload(": comment", payload));
}

TEST(SseLineParser, ALineLongerThanTheBoundIsRefusedWhetherItEndsOrNot)
{
    // The bound counts the line without its break: bound bytes plus LF pass.
    const qsizetype bound = SseLineParser::maxLineLength;
    struct Case {
        const char *name;
        QByteArray stream;
        QList<qsizetype> cuts;
        bool overflows;
    };
    const QByteArray atBound = QByteArray(bound, 'x');
    const QByteArray over = QByteArray(bound + 1, 'x');
    // The long line starts at offset 2, after "a\n". Cutting at bound therefore leaves 3 of its
    // bound + 1 bytes for the last piece, so the excess shows only when the pieces are added up.
    const Case cases[] = {
        {"a line at the bound, ended", "a\n" + atBound + "\nb\n", {}, false},
        {"a line at the bound, split", "a\n" + atBound + "\nb\n", {10, bound / 2}, false},
        {"one byte over, ended in the same chunk", "a\n" + over + "\nb\n", {}, true},
        {"one byte over, split", "a\n" + over + "\nb\n", {10, bound / 2, bound}, true},
        {"one byte over, never ended", "a\n" + over, {10, bound / 2}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SseLineParser parser;
        QList<QByteArray> lines;
        qsizetype from = 0;
        for (qsizetype cut : c.cuts) {
            parser.feed(QByteArrayView(c.stream).sliced(from, cut - from), lines);
            from = cut;
        }
        parser.feed(QByteArrayView(c.stream).sliced(from), lines);
        // Read before finish: feed alone must notice the excess, even for a line with no break.
        EXPECT_EQ(parser.overflowed(), c.overflows);
        if (c.overflows) {
            // Nothing after the long line is read, and nothing of it is kept.
            parser.feed("c\n", lines);
            parser.finish(lines);
            EXPECT_FALSE(lines.contains("b"));
            EXPECT_FALSE(lines.contains("c"));
            for (const QByteArray &line : std::as_const(lines))
                EXPECT_LE(line.size(), bound);
        } else {
            parser.finish(lines);
            EXPECT_EQ(lines, (QList<QByteArray>{"a", atBound, "b"}));
        }
    }
}
