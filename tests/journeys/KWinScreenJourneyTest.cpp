// What the model sees on KDE Plasma 5.27: Parlune's windows on Xwayland, the program in front a
// native Wayland one, screenshots through the desktop's Screenshot portal.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

AppJourney::Options onKWin()
{
    AppJourney::Options options;
    options.desktop = AppJourney::Desktop::KWin;
    // Started from the desktop's menu: the portal knows the app by its id.
    options.scope = QStringLiteral("app-com.tovrine.parlune-%1.scope").arg(::getpid());
    return options;
}

// The JPEG of the last turn of a model request (Anthropic's messages), or nothing.
QByteArray sentPicture(const FakeProxy::Request &request)
{
    const nlohmann::json body = request.json();
    if (!body.contains("messages") || body["messages"].empty())
        return {};
    const nlohmann::json &content = body["messages"].back()["content"];
    if (!content.is_array())
        return {};
    for (const nlohmann::json &block : content) {
        if (block.value("type", std::string()) == "image" && block.contains("source"))
            return QByteArray::fromBase64(QByteArray::fromStdString(block["source"].value("data", std::string())));
    }
    return {};
}

// The part of the picture (sampled) in `colour`, give or take JPEG's rounding.
double shareOf(const QImage &image, QColor colour)
{
    qint64 hits = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4, ++all) {
            const QColor c = image.pixelColor(x, y);
            hits += std::abs(c.red() - colour.red()) <= 12 && std::abs(c.green() - colour.green()) <= 12
                && std::abs(c.blue() - colour.blue()) <= 12;
        }
    }
    return all ? double(hits) / double(all) : 0;
}

bool gesture(AppJourney &journey, const QString &name, const QString &phase)
{
    return journey.run(qEnvironmentVariable("PARLUNE_BINARY"), {QStringLiteral("--gesture"), name, phase}) == 0;
}

} // namespace

// The AI command over a native Wayland program: the model is shown that program, not Xwayland's
// empty root window.
TEST(KWinScreenJourney, TheAICommandShowsTheModelANativeWaylandProgram)
{
    const QColor colour(0x2a, 0x7a, 0xb0);
    AppJourney journey(onKWin());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("Noted.")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget({QStringLiteral("--background"), colour.name()}));
    EventLoop::runFor(1000); // the compositor has drawn it

    // A hold without words: the command works from the screen alone.
    ASSERT_TRUE(gesture(journey, QStringLiteral("ai-command"), QStringLiteral("press")));
    EventLoop::runFor(1200);
    ASSERT_TRUE(gesture(journey, QStringLiteral("ai-command"), QStringLiteral("release")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 60000)) << journey.log().toStdString();
    const QByteArray jpeg = sentPicture(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).first());
    ASSERT_FALSE(jpeg.isEmpty()) << journey.log().toStdString();
    const QImage picture = QImage::fromData(jpeg, "JPEG");
    ASSERT_FALSE(picture.isNull()) << jpeg.size() << " bytes that are no JPEG";
    EXPECT_EQ(picture.width(), 1280);
    // KWin centres the program's small window (600 × 60) on its black desktop.
    EXPECT_GT(shareOf(picture, colour), 0.01);
    EXPECT_TRUE(journey.waitForLog("AI Command: pasted at cursor", 30000)) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
