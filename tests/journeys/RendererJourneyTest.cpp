// Parlune started as a user starts it, with no renderer named, on a display where OpenGL would
// draw in software (the test desktop has no graphics card): its windows take Qt Quick's software
// renderer, and the pill opens and answers as usual.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QList>
#include <QRect>

#include <algorithm>

#include <gtest/gtest.h>

// X11's own names (None, Bool) come last.
#include "support/WindowDamage.h"

namespace {

// Parlune started as its user starts it: the test desktop's own choice of renderer is not theirs.
class RendererJourney : public testing::Test
{
protected:
    void SetUp() override
    {
        AppJourney::Options options;
        options.environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QString());
        journey = std::make_unique<AppJourney>(options);
        if (!journey->unavailableReason().isEmpty())
            GTEST_SKIP() << journey->unavailableReason().toStdString();
        journey->completeOnboardingSignedIn();
    }
    void openPill()
    {
        ASSERT_TRUE(journey->launch()) << journey->log().toStdString();
        ASSERT_TRUE(journey->key(QStringLiteral("super+shift+space")));
        ASSERT_TRUE(journey->waitForFirstPill()) << journey->log().toStdString();
    }

    std::unique_ptr<AppJourney> journey;
};

} // namespace

TEST_F(RendererJourney, WithoutAGraphicsCardThePillDrawsWithTheSoftwareRenderer)
{
    journey->proxy.replyPieces = {QStringLiteral("Drawn by "), QStringLiteral("the processor.")};
    ASSERT_NO_FATAL_FAILURE(openPill());
    EXPECT_TRUE(journey->log().contains("Parlune's windows use Qt Quick's software renderer")) << journey->log().toStdString();
    ASSERT_TRUE(journey->type(QStringLiteral("who draws you")));
    ASSERT_TRUE(journey->key(QStringLiteral("Return")));
    EXPECT_TRUE(journey->waitForScreenText(QStringLiteral("the processor."), 30000)) << journey->screenText().toStdString();
    EXPECT_EQ(journey->terminate(), 0) << journey->log().toStdString();
}

// The pill waits for a question: the caret blinks, and only the caret is drawn again, never the
// whole window (which through OpenGL on the processor cost a few percent of a core for nothing).
TEST_F(RendererJourney, TheCaretsBlinkRedrawsTheCaretNotThePill)
{
    ASSERT_NO_FATAL_FAILURE(openPill());
    const QList<quint64> pills = journey->windows(QStringLiteral("^Parlune Pill$"));
    ASSERT_FALSE(pills.isEmpty());
    const QRect pill = journey->geometry(pills.first());
    const qint64 tenth = qint64(pill.width()) * pill.height() / 10;

    // Once the pill has settled, the last six things drawn (three blinks) are each a small part.
    WindowDamage damage(pills.first(), journey->display());
    ASSERT_TRUE(damage.isWatching());
    const auto largest = [&] { return damage.recent.isEmpty() ? 0 : *std::max_element(damage.recent.cbegin(), damage.recent.cend()); };
    EXPECT_TRUE(EventLoop::runUntil([&] {
        damage.read();
        return damage.recent.size() >= WindowDamage::recentCount && largest() < tenth;
    }, 30000)) << "drawn lately: " << damage.recent.size() << " rectangles of up to " << largest() << " pixels, in a window of "
               << pill.width() << "x" << pill.height();
    EXPECT_EQ(journey->terminate(), 0) << journey->log().toStdString();
}
