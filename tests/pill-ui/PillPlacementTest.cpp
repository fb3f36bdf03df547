// The pill's opening size and its place beside the pointer.
#include "pill-ui/PillPlacement.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    const char *name;
    bool shownBefore;
    QSize current;
    QSize expected;
};

class ShowSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ShowSize, RestoresTheOpeningSizeOnlyWhenSmaller)
{
    const SizeCase &c = GetParam();
    EXPECT_EQ(PillPlacement::showSize(c.shownBefore, c.current), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowSize,
                         testing::Values(SizeCase{"first", false, QSize(360, 1), QSize(432, 440)},
                                         SizeCase{"firstLargeStillOpening", false, QSize(500, 600), QSize(432, 440)},
                                         SizeCase{"resizedKept", true, QSize(500, 600), QSize(500, 600)},
                                         SizeCase{"narrowestKept", true, QSize(360, 440), QSize(360, 440)},
                                         SizeCase{"tooLow", true, QSize(360, 430), QSize(432, 440)},
                                         SizeCase{"tooNarrowButTall", true, QSize(350, 900), QSize(432, 440)}),
                         [](const auto &info) { return std::string(info.param.name); });

// Visible area of a 1280 × 800 screen with a 24-high panel at the top.
const QRectF V(0, 24, 1280, 776);
const QSizeF pill(360, 440);

struct PlaceCase {
    const char *name;
    QPointF pointer;
    QSizeF size;
    QPointF expected;
};

class Origin : public testing::TestWithParam<PlaceCase> {};

TEST_P(Origin, BesideThePointerAndEightInside)
{
    const PlaceCase &c = GetParam();
    EXPECT_EQ(PillPlacement::origin(c.pointer, c.size, V), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Origin,
    testing::Values(
        PlaceCase{"belowRight", QPointF(300, 200), pill, QPointF(306, 206)},
        // 100 from the right edge: opens to the left of the pointer.
        PlaceCase{"nearRightOpensLeft", QPointF(1180, 200), pill, QPointF(1180 - 366, 206)},
        // 200 above the bottom: opens above the pointer.
        PlaceCase{"nearBottomOpensAbove", QPointF(300, 600), pill, QPointF(306, 600 - 446)},
        // Above would leave the top 8 inside the area: pushed down to it.
        PlaceCase{"aboveStopsAtTheTop", QPointF(300, 400), QSizeF(360, 700), QPointF(306, 24 + 8)},
        PlaceCase{"nearLeftEdge", QPointF(-20, 200), pill, QPointF(8, 206)},
        // Larger than the area: the right and top edges stay 8 inside.
        PlaceCase{"largerThanTheArea", QPointF(600, 400), QSizeF(1400, 900), QPointF(1280 - 1400 - 8, 32)}),
    [](const auto &info) { return std::string(info.param.name); });

// The first run's window in the middle of the screen, Back and Next along its foot: the pill
// opened over it leaves both clear, in the first corner that does.
TEST(Origin, LeavesTheControlsToKeepClearUncovered)
{
    const QRectF back(270, 660, 70, 36);
    const QRectF next(960, 660, 80, 36);
    const struct {
        const char *name;
        QPointF pointer;
        QPointF expected;
    } cases[] = {
        // On Next, where its click left the pointer: beside Next's edges, above it and to its left.
        {"onNext", QPointF(1000, 678), QPointF(960 - 6 - 360, 660 - 6 - 440)},
        // Below-right would cover Next and below-left Back: above-right of the pointer.
        {"betweenThem", QPointF(700, 400), QPointF(706, 24 + 8)},
        // Far from both: beside the pointer as ever.
        {"farFromThem", QPointF(300, 200), QPointF(306, 206)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF at = PillPlacement::origin(c.pointer, pill, V, {back, next});
        EXPECT_EQ(at, c.expected);
        EXPECT_FALSE(QRectF(at, pill).intersects(back));
        EXPECT_FALSE(QRectF(at, pill).intersects(next));
    }
}

TEST(Area, TheScreenUnderThePointerElseThePrimaryElseTheFirst)
{
    const QList<PillPlacement::Screen> screens = {
        {QRectF(0, 0, 1280, 800), QRectF(0, 24, 1280, 776)},
        {QRectF(1280, 0, 1920, 1080), QRectF(1280, 0, 1920, 1040)},
    };
    EXPECT_EQ(PillPlacement::area(QPointF(100, 100), screens, 0), screens[0].available);
    EXPECT_EQ(PillPlacement::area(QPointF(1500, 900), screens, 0), screens[1].available);
    // Off every screen: the primary, then the first.
    EXPECT_EQ(PillPlacement::area(QPointF(100, 5000), screens, 1), screens[1].available);
    EXPECT_EQ(PillPlacement::area(QPointF(100, 5000), screens, -1), screens[0].available);
    EXPECT_FALSE(PillPlacement::area(QPointF(100, 100), {}, -1).has_value());

    // On the second screen, 100 from its right edge and 200 above its bottom.
    const QRectF second = *PillPlacement::area(QPointF(3100, 840), screens, 0);
    EXPECT_EQ(PillPlacement::origin(QPointF(3100, 840), pill, second), QPointF(3100 - 366, 840 - 446));
}

} // namespace
