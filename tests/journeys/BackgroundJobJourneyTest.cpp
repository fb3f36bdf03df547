// A background job from the pill: a request about the user's folders goes to the agent, whose tool
// calls act on the real (temporary) home, and its report lands in the conversation.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using json = nlohmann::json;

namespace {
FakeProxy::Response turn(const char *stopReason, json blocks)
{
    return FakeProxy::Response::json(200, {{"id", "msg"}, {"role", "assistant"}, {"stop_reason", stopReason}, {"content", std::move(blocks)}});
}
} // namespace

TEST(BackgroundJobJourney, AFolderJobFromThePillMovesTheFileAndReportsInTheChat)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    QDir(journey.home()).mkpath(QStringLiteral("Downloads"));
    QDir(journey.home()).mkpath(QStringLiteral("Documents"));
    {
        QFile report(journey.home() + QStringLiteral("/Downloads/report.pdf"));
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write("%PDF-1.4 quarterly figures");
    }
    // The agent's model: first a move, then the report. Requests without tools are the passive
    // memory extractor's, which finds nothing worth keeping.
    journey.proxy.route("POST", QStringLiteral("/v1/agent"), [](const FakeProxy::Request &request) {
        const json body = request.json();
        if (!body.contains("tools"))
            return turn("end_turn", json::array({{{"type", "text"}, {"text", "NONE"}}}));
        // Until the tool's result comes back, the model asks for the move.
        if (!request.body.contains("tool_result"))
            return turn("tool_use", json::array({{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "move_file"},
                                                  {"input", {{"source", "~/Downloads/report.pdf"}, {"destination", "~/Documents/report.pdf"}}}}}));
        return turn("end_turn", json::array({{{"type", "text"}, {"text", "Moved report.pdf into Documents."}}}));
    });
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("please move the report pdf from my downloads into documents")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));

    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/agent"), 30000)) << journey.log().toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return QFile::exists(journey.home() + QStringLiteral("/Documents/report.pdf")); }, 30000))
        << journey.log().toStdString();
    EXPECT_FALSE(QFile::exists(journey.home() + QStringLiteral("/Downloads/report.pdf")));
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            const auto stored = journey.storedJson(QStringLiteral("Brenvoll/conversations.json"));
            return stored && QString::fromStdString(stored->dump()).contains(QLatin1String("Moved report.pdf into Documents."));
        },
        30000))
        << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("Moved report.pdf"), 20000)) << journey.screenText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
