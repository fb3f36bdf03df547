/*
 * Checks how cursor tags such as [POINT:x,y] and [CLICK:x,y] are read out of a reply, including
 * optional label and screen, and where each tag sits in the text. Every sample is run through the
 * parser and compared with complete expected tags, and positions are also proved by cutting the
 * tags back out.
 */
#include "pill/PointTagParser.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the global namespace and not move into the unnamed one below.
void PrintTo(const CursorTag &tag, std::ostream *os)
{
    *os << toString(tag.action).toStdString() << ' ' << tag.x << ',' << tag.y << " label "
        << (tag.label ? '"' + tag.label->toStdString() + '"' : std::string("none")) << " screen "
        << (tag.screenIndex ? std::to_string(*tag.screenIndex) : std::string("none")) << " at " << tag.range.start
        << '+' << tag.range.length;
}

namespace {
using namespace Qt::Literals::StringLiterals;

CursorTag tag(CursorAction action, double x, double y, std::optional<QString> label, std::optional<qint64> screen,
              qsizetype start, qsizetype length)
{
    return {action, x, y, std::move(label), screen, {start, length}};
}

// Malformed tags give no result instead of an error. A screen number too large for 64 bits is
// dropped while its tag is kept, but a coordinate of 400 digits, beyond the range of double,
// discards the whole tag.
TEST(PointTagParser, ReadsEveryFormOfTheGrammar)
{
    const struct {
        QString text;
        QList<CursorTag> tags;
    } cases[] = {
        {u"[POINT:100,200]"_s, {tag(CursorAction::Point, 100, 200, std::nullopt, std::nullopt, 0, 15)}},
        {u"[CLICK:12.5, -3:Send]"_s, {tag(CursorAction::Click, 12.5, -3, u"Send"_s, std::nullopt, 0, 21)}},
        // One part after the coordinates is always a label; a screen alone needs an empty label.
        {u"[POINT:10,20:2]"_s, {tag(CursorAction::Point, 10, 20, u"2"_s, std::nullopt, 0, 15)}},
        {u"[POINT:10,20::2]"_s, {tag(CursorAction::Point, 10, 20, u""_s, 2, 0, 16)}},
        {u"[POINT:10,20:Save:3]"_s, {tag(CursorAction::Point, 10, 20, u"Save"_s, 3, 0, 20)}},
        {u"[POINT:10,20::99999999999999999999]"_s, {tag(CursorAction::Point, 10, 20, u""_s, std::nullopt, 0, 35)}},
        {u"[point:10,20]"_s, {}},
        {u"[POINT: 10,20]"_s, {}},
        {u"[POINT:1e3,5]"_s, {}},
        {u"[POINT:10,20:a:b]"_s, {}},
        {u"no tags here"_s, {}},
        {u""_s, {}},
        {u"go [POINT:1,2:File] then [CLICK:3,4] ok"_s,
         {tag(CursorAction::Point, 1, 2, u"File"_s, std::nullopt, 3, 16),
          tag(CursorAction::Click, 3, 4, std::nullopt, std::nullopt, 25, 11)}},
        // Offsets are UTF-16 units: an emoji before the tag takes two.
        {u"👋 [POINT:1,2]"_s, {tag(CursorAction::Point, 1, 2, std::nullopt, std::nullopt, 3, 11)}},
        // Model output never puts an infinity into geometry.
        {u"[POINT:"_s + QString(400, u'9') + u",5]"_s, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PointTagParser::extract(c.text), c.tags) << c.text.toStdString();
}

TEST(PointTagParser, RangesCoverTheWholeTag)
{
    // Each emoji takes two UTF-16 units, so the first tag starts at 4 + 6 = 10; counting
    // characters would give 8 and cut the wrong piece.
    const QString text = u"😀😀 look [CLICK:5,6:Go:1] and [POINT:7,8]"_s;
    const QList<CursorTag> tags = PointTagParser::extract(text);
    // Fatal, because the lines below index both tags.
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(text.mid(tags[0].range.start, tags[0].range.length), u"[CLICK:5,6:Go:1]"_s);
    EXPECT_EQ(text.mid(tags[1].range.start, tags[1].range.length), u"[POINT:7,8]"_s);
    EXPECT_LE(tags[0].range.end(), tags[1].range.start);
}

TEST(PointTagParser, ActionsUseTheirRawValues)
{
    EXPECT_EQ(toString(CursorAction::Point), u"point"_s);
    EXPECT_EQ(toString(CursorAction::Click), u"click"_s);
    // Raw values are lower case and matched exactly, so the spelling used inside a tag is not
    // accepted here.
    EXPECT_EQ(cursorActionFromString(u"click"_s), CursorAction::Click);
    EXPECT_EQ(cursorActionFromString(u"CLICK"_s), std::nullopt);
}

} // namespace
