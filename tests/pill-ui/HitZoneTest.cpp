// Where a press on the pill's surface lands, and the frame a drag from there gives.
#include "pill-ui/HitZone.h"

#include <gtest/gtest.h>

namespace {

// Two tables drive the tests: one pairs points on a 400 by 500 surface with the zone they hit, the
// other pairs a zone, a start frame and a drag with the frame that results. Each row is a struct
// that reaches its test body through GetParam, so a new case is one more row. The row's name
// becomes the end of the test's name, so it must be unique within its table and hold just letters,
// digits or underscores.
const QRectF bounds(0, 0, 400, 500);

struct ZoneCase {
    const char *name;
    QPointF point;
    HitZone expected;
};

class Detect : public testing::TestWithParam<ZoneCase> {};

TEST_P(Detect, FirstMatchingRuleWins)
{
    const ZoneCase &c = GetParam();
    // Compares the zones by their text, so a failure prints readable names. Two zones with the
    // same text would count as equal here.
    EXPECT_EQ(HitZones::toString(HitZones::detect(c.point, bounds)), HitZones::toString(c.expected));
}

// The edge band is 8 wide with its limit included: x = 392 is 400 - 392 = 8 from the right edge
// and gives Right, while 391 is 9 away and gives Center. (5, 5) lies in the left and top bands at
// once, so corners have to be tested before edges.
INSTANTIATE_TEST_SUITE_P(Cases, Detect,
                         testing::Values(ZoneCase{"topLeft", QPointF(5, 5), HitZone::TopLeft},
                                         ZoneCase{"topRight", QPointF(395, 3), HitZone::TopRight},
                                         ZoneCase{"bottomLeft", QPointF(2, 498), HitZone::BottomLeft},
                                         ZoneCase{"bottomRight", QPointF(400, 500), HitZone::BottomRight},
                                         ZoneCase{"bottom", QPointF(100, 495), HitZone::Bottom},
                                         ZoneCase{"top", QPointF(200, 8), HitZone::Top},
                                         ZoneCase{"left", QPointF(0, 250), HitZone::Left},
                                         ZoneCase{"rightExactlyEight", QPointF(392, 250), HitZone::Right},
                                         ZoneCase{"nineFromEveryEdgeIsCentre", QPointF(9, 9), HitZone::Center},
                                         ZoneCase{"nineFromTheFarEdges", QPointF(391, 491), HitZone::Center}),
                         [](const auto &info) { return std::string(info.param.name); });

struct FrameCase {
    const char *name;
    HitZone zone;
    QRectF start;
    QPointF delta;
    // A side of zero or less means that no maximum is known; the last rows expect 1600 by 1200 to
    // apply then.
    QSizeF maximum;
    QRectF expected;
};

class Resized : public testing::TestWithParam<FrameCase> {};

TEST_P(Resized, OppositeEdgeStaysAndSizesStayWithinTheLimits)
{
    const FrameCase &c = GetParam();
    EXPECT_EQ(HitZones::resizedFrame(c.zone, c.start, c.delta, c.maximum), c.expected);
}

const QSizeF pillMax(1100, 1400);

// Sizes are limited first and the origin follows from the fixed edge. Dragging Left by 100 would
// leave 400 - 100 = 300, which is raised to 360; the right edge stays at 500, so x becomes 500 -
// 360 = 140. Clamping x and width separately would make the frame slide.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resized,
    testing::Values(
        FrameCase{"leftInwardStopsAtTheMinimum", HitZone::Left, QRectF(100, 100, 400, 440), QPointF(100, 0), pillMax,
                  QRectF(140, 100, 360, 440)},
        FrameCase{"leftOutwardStopsAtTheMaximum", HitZone::Left, QRectF(100, 100, 400, 440), QPointF(-1000, 0), pillMax,
                  QRectF(500 - 1100, 100, 1100, 440)},
        FrameCase{"bottomDown", HitZone::Bottom, QRectF(100, 100, 360, 440), QPointF(0, 50), pillMax, QRectF(100, 100, 360, 490)},
        FrameCase{"bottomUpDoesNotMove", HitZone::Bottom, QRectF(100, 100, 360, 440), QPointF(0, -50), pillMax,
                  QRectF(100, 100, 360, 440)},
        FrameCase{"topUpKeepsTheBottom", HitZone::Top, QRectF(100, 300, 360, 440), QPointF(0, -60), pillMax,
                  QRectF(100, 240, 360, 500)},
        FrameCase{"topLeftBothWays", HitZone::TopLeft, QRectF(100, 300, 400, 500), QPointF(-20, -30), pillMax,
                  QRectF(80, 270, 420, 530)},
        FrameCase{"bottomRightBothWays", HitZone::BottomRight, QRectF(100, 100, 400, 500), QPointF(20, 30), pillMax,
                  QRectF(100, 100, 420, 530)},
        FrameCase{"centreMovesOffScreen", HitZone::Center, QRectF(100, 100, 360, 440), QPointF(-300, 50), pillMax,
                  QRectF(-200, 150, 360, 440)},
        FrameCase{"unsetMaximum", HitZone::Right, QRectF(0, 0, 400, 500), QPointF(5000, 0), QSizeF(0, 0), QRectF(0, 0, 1600, 500)},
        FrameCase{"negativeMaximum", HitZone::Bottom, QRectF(0, 0, 400, 500), QPointF(0, 5000), QSizeF(-1, -1),
                  QRectF(0, 0, 400, 1200)},
        FrameCase{"minimumWinsOverASmallMaximum", HitZone::Right, QRectF(0, 0, 400, 500), QPointF(0, 0), QSizeF(300, 300),
                  QRectF(0, 0, 360, 500)}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
