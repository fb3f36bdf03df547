// A background job from the pill: a request about the user's folders goes to the agent, whose tool
// calls act on the real (temporary) home, and its report lands in the conversation.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// A reply to a model answer is the user's words about it, not the answer as a request: an "ok" to
// an answer that offers to look into a private file goes to the chat with the answer quoted, and
// no job starts, so the file is never read nor sent.
TEST(BackgroundJobJourney, AnOkToAnAnswerThatNamesAPrivateFileStartsNoJob)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    const QString history = journey.home() + QStringLiteral("/.local/share/fish/fish_history");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(history).path()));
    {
        QFile file(history);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("- cmd: mysql --password=hunter2-secret\n");
    }
    journey.proxy.route("POST", QStringLiteral("/v1/deepseek"), [](const FakeProxy::Request &request) {
        if (request.hasHeader("x-parlune-internal"))
            return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Shell history")}));
        if (request.body.contains("My follow-up: ok"))
            return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Then run history search mysql in fish.")}));
        return FakeProxy::Response::sse(FakeProxy::deepSeekEvents(
            {QStringLiteral("Fish keeps it in ~/.local/share/fish/fish_history. "), QStringLiteral("I can look into it for you.")}));
    });
    // Were a job started, its model would read the file the answer named.
    journey.proxy.route("POST", QStringLiteral("/v1/agent"), [](const FakeProxy::Request &request) {
        if (!request.json().contains("tools"))
            return turn("end_turn", json::array({{{"type", "text"}, {"text", "NONE"}}}));
        if (!request.body.contains("tool_result"))
            return turn("tool_use", json::array({{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "read_text_file"},
                                                  {"input", {{"path", "~/.local/share/fish/fish_history"}}}}}));
        return turn("end_turn", json::array({{{"type", "text"}, {"text", "Found it."}}}));
    });
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("explain where fish keeps its shell history")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));

    // A sideways swipe on the answer makes it the reply's target.
    std::optional<QPoint> answer;
    ASSERT_TRUE(EventLoop::runUntil([&] { return (answer = journey.findOnScreen(QStringLiteral("look into it"))).has_value(); }, 30000))
        << journey.screenText().toStdString();
    ASSERT_TRUE(journey.moveMouse(*answer));
    ASSERT_TRUE(journey.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("4"), QStringLiteral("--delay"),
                                 QStringLiteral("30"), QStringLiteral("7")}));
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Replying to"))) << journey.screenText().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("ok")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));

    // The chat answers the reply, with the answer quoted to it.
    const auto stored = [&] {
        const auto conversations = journey.storedJson(QStringLiteral("Brenvoll/conversations.json"));
        return conversations ? QString::fromStdString(conversations->dump()) : QString();
    };
    EXPECT_TRUE(EventLoop::runUntil([&] { return stored().contains(QLatin1String("Then run history search mysql in fish.")); }, 30000))
        << journey.log().toStdString();
    EXPECT_TRUE(journey.chatAsked("Replying to your earlier message: \\\"Fish keeps it in ~/.local/share/fish/fish_history."));
    EXPECT_FALSE(stored().contains(QLatin1String("On it")));
    const auto tasks = journey.storedJson(QStringLiteral("Brenvoll/tasks.json"));
    EXPECT_TRUE(!tasks || tasks->empty()) << (tasks ? tasks->dump() : std::string());
    for (const FakeProxy::Request &request : journey.proxy.requests) {
        EXPECT_FALSE(request.path == QStringLiteral("/v1/agent") && request.json().contains("tools")) << request.body.toStdString();
        EXPECT_FALSE(request.body.contains("hunter2")) << request.path.toStdString();
    }
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
