// Keys after a menu: a past chat's "…" menu opened and closed with Escape gives the keys back to
// the pill's field, so the question typed next is asked.
#include "journeys/AppJourney.h"
#include "pill/ConversationStore.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
// The box around the pixels that differ between two pictures of the same screen, within `band`.
QRect changedWithin(const QImage &before, const QImage &after, QRect band)
{
    QRect changed;
    band = band.intersected(before.rect()).intersected(after.rect());
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            if (std::abs(qGray(a) - qGray(b)) > 24)
                changed |= QRect(x, y, 1, 1);
        }
    }
    return changed;
}
} // namespace

TEST(PillMenuJourney, AQuestionTypedAfterAPastChatsMenuIsAsked)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    {
        // One past chat, and a new empty one open: the pill opens on its home with the past chat
        // in its list.
        const QString path = journey.dataPath(QStringLiteral("Brenvoll/conversations.json"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ConversationStore store(path, nullptr);
        const QUuid id = store.startNew();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Plan a trip to Lisbon"), now));
        store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Sure, three days?"), now));
        store.setTitle(QStringLiteral("Lisbon weekend"), id);
        store.startNew();
        store.save();
        store.flushPendingSave();
    }
    // Past the pill's first-run guide.
    journey.setDefault(QStringLiteral("Parlune.chatHelp.seen.v1"), true);
    journey.proxy.replyPieces = {QStringLiteral("Paris.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Lisbon weekend"), 30000)) << journey.screenText().toStdString();
    const QRect pill = journey.geometry(journey.windows(QStringLiteral("^Parlune Pill$")).first());
    const std::optional<QPoint> title = journey.findOnScreen(QStringLiteral("Lisbon weekend"));
    ASSERT_TRUE(title.has_value());

    // The row's "…" shows while the pointer rests on the row: it is what changes at the row's end.
    const QRect rowEnd(title->x() + 40, title->y() - 10, pill.right() - title->x() - 40, 20);
    // Resting on the pill's edge beside the row (the screen's top edge would open the notch).
    ASSERT_TRUE(journey.moveMouse({pill.left() + 2, title->y()}));
    EventLoop::runFor(300);
    const QImage resting = journey.screenshot();
    ASSERT_TRUE(journey.moveMouse(*title));
    QRect button;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            button = changedWithin(resting, journey.screenshot(), rowEnd);
            return button.width() >= 6;
        },
        10000));
    ASSERT_TRUE(journey.moveMouse(button.center()));
    ASSERT_TRUE(journey.click(button.center()));
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Rename"), 10000)) << journey.screenText().toStdString();
    ASSERT_TRUE(journey.key(QStringLiteral("Escape")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !journey.screenText().contains(QLatin1String("Rename")); }, 10000));
    ASSERT_FALSE(journey.windows(QStringLiteral("^Parlune Pill$")).isEmpty()) << "Escape closed the menu, not the pill";

    ASSERT_TRUE(journey.type(QStringLiteral("What is the capital of France?")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    const auto asked = [&] {
        for (const QString &path : {QStringLiteral("/v1/deepseek"), QStringLiteral("/v1/chat")}) {
            for (const FakeProxy::Request &request : journey.proxy.requestsTo(path)) {
                if (request.body.contains("What is the capital of France?"))
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(EventLoop::runUntil(asked, 30000)) << journey.log().toStdString();
    EXPECT_FALSE(journey.targetText().contains(QLatin1String("capital"))) << journey.targetText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
