#include "screen/ComputerUseDetector.h"
#include "screen/ElementLocationDetector.h"

#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/FakeProxy.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {
using json = nlohmann::json;

QByteArray encoded(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

json toolUse(const json &coordinate)
{
    return {{"type", "tool_use"}, {"id", "t1"}, {"name", "computer"},
            {"input", {{"action", "left_click"}, {"coordinate", coordinate}}}};
}

TEST(ElementLocation, ResolutionNearestTheDisplayAspect)
{
    struct Case {
        QSize display;
        QSize picked;
    };
    const Case cases[] = {
        {{1512, 982}, {1280, 800}},  {{1920, 1080}, {1366, 768}}, {{1024, 768}, {1024, 768}},
        {{2560, 1600}, {1280, 800}}, {{1200, 0}, {1366, 768}}, // height 0 counts as 1
    };
    for (const Case &c : cases)
        EXPECT_EQ(ElementLocationDetector::chooseResolution(c.display.width(), c.display.height()), c.picked)
            << c.display.width() << "x" << c.display.height();
}

TEST(ElementLocation, ClampsThenScalesOntoTheDisplay)
{
    struct Case {
        QPointF click;
        QSize image;
        QSizeF display;
        QPointF expected;
    };
    const Case cases[] = {
        {{-5, 900}, {1280, 800}, {1280, 800}, {0, 800}},     // bottom-left corner, y downwards
        {{640, 400}, {1280, 800}, {1512, 982}, {756, 491}},  // centre stays the centre
        {{2000, -1}, {1366, 768}, {1920, 1080}, {1920, 0}},  // top-right corner
    };
    for (const Case &c : cases)
        EXPECT_EQ(ElementLocationDetector::mapToDisplay(c.click, c.image, c.display), c.expected);
}

TEST(ElementLocation, FirstToolUseWithTwoFiniteNumbers)
{
    struct Case {
        const char *name;
        QByteArray body;
        bool parsed;
        std::optional<QPointF> coordinate;
    };
    const QByteArray huge = "[" + QByteArray(400, '9') + ", 10]";
    const Case cases[] = {
        {"text then tool use",
         QByteArray::fromStdString(json{{"content", {{{"type", "text"}, {"text", "Here"}}, toolUse({10, 20.5})}}}.dump()),
         true, QPointF(10, 20.5)},
        {"three numbers are skipped",
         QByteArray::fromStdString(json{{"content", {toolUse({1, 2, 3}), toolUse({4, 5})}}}.dump()), true,
         QPointF(4, 5)},
        // Out of a double's range: the body is refused as a whole, never mapped as infinity.
        {"a number too big for a double",
         R"({"content":[{"type":"tool_use","input":{"coordinate":)" + huge + "}}]}", false, std::nullopt},
        {"text only", R"({"content":[{"type":"text","text":"no specific element"}]})", true, std::nullopt},
        {"strings are no numbers", QByteArray::fromStdString(json{{"content", {toolUse({"1", "2"})}}}.dump()), true,
         std::nullopt},
        {"not JSON", "<html>bad gateway</html>", false, std::nullopt},
        {"no content list", R"({"content":"x"})", false, std::nullopt},
        {"a block that is no object", R"({"content":[1]})", false, std::nullopt},
    };
    for (const Case &c : cases) {
        bool parsed = !c.parsed;
        EXPECT_EQ(ElementLocationDetector::parseCoordinateFromResponse(c.body, &parsed), c.coordinate) << c.name;
        EXPECT_EQ(parsed, c.parsed) << c.name;
    }
}

TEST(ElementLocation, MediaTypeFromTheFirstBytes)
{
    EXPECT_EQ(ElementLocationDetector::detectImageMediaType(encoded({4, 4}, "PNG")), QStringLiteral("image/png"));
    EXPECT_EQ(ElementLocationDetector::detectImageMediaType(encoded({4, 4}, "JPEG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(ElementLocationDetector::detectImageMediaType(QByteArray::fromHex("89504E")), QStringLiteral("image/jpeg"));
}

class ElementLocationRequest : public testing::Test
{
protected:
    std::optional<QPointF> detect(QByteArray screenshot, QUrl url = {})
    {
        ElementLocationDetector detector(QStringLiteral("sk-test"), QStringLiteral("claude-sonnet-4-6"),
                                         url.isEmpty() ? proxy.url(QStringLiteral("/v1/messages")) : url);
        detector.setPrinter([this](const QString &line) { lines << line; });
        return EventLoop::await(detector.detectElementLocation(screenshot, QStringLiteral("Where is Save?"), 1512, 982));
    }
    void answer(FakeProxy::Response response)
    {
        proxy.route("POST", QStringLiteral("/v1/messages"), [response](const FakeProxy::Request &) { return response; });
    }

    FakeProxy proxy;
    QStringList lines;
};

TEST_F(ElementLocationRequest, SendsTheResizedShotAndMapsTheClick)
{
    answer(FakeProxy::Response::json(
        200, {{"content", {{{"type", "text"}, {"text", "Clicking Save."}}, toolUse({640, 400})}}}));
    const auto point = detect(encoded({1512, 982}, "PNG"));
    ASSERT_TRUE(point);
    EXPECT_EQ(*point, QPointF(756, 491));

    ASSERT_EQ(proxy.requests.size(), 1);
    const FakeProxy::Request &request = proxy.requests.first();
    EXPECT_EQ(request.header("x-api-key"), "sk-test");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("anthropic-beta"), "computer-use-2025-11-24");
    EXPECT_FALSE(request.hasHeader("cookie"));

    const json body = request.json();
    EXPECT_EQ(body["model"], "claude-sonnet-4-6");
    EXPECT_EQ(body["max_tokens"], 256);
    EXPECT_EQ(body["tools"], json::array({{{"type", "computer_20251124"}, {"name", "computer"},
                                           {"display_width_px", 1280}, {"display_height_px", 800}}}));
    const json &content = body["messages"][0]["content"];
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_EQ(content[0]["source"]["type"], "base64");
    EXPECT_EQ(content[0]["source"]["media_type"], "image/jpeg") << "the resized image is always JPEG";
    const QImage sent = QImage::fromData(
        QByteArray::fromBase64(QByteArray::fromStdString(content[0]["source"]["data"].get<std::string>())), "JPEG");
    EXPECT_EQ(sent.size(), QSize(1280, 800));
    EXPECT_EQ(content[1]["type"], "text");
    EXPECT_EQ(content[1]["text"],
              "The user asked this question while looking at their screen: \"Where is Save?\"\n\nLook at the "
              "screenshot. If there is a specific UI element (button, link, menu item, text field, icon, etc.) that "
              "the user should interact with or is asking about, click on that element.\n\nIf the question is purely "
              "conceptual (e.g., \"what does HTML mean?\") and there's no specific element to point to, just respond "
              "with text saying \"no specific element\".");

    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("🎯 ElementLocationDetector: display is 1512x982 (ratio 1.540), using Computer "
                                        "Use resolution 1280x800"),
                         lines.value(1),
                         QStringLiteral("🎯 ElementLocationDetector: raw coordinate (640, 400)"),
                         QStringLiteral("🎯 ElementLocationDetector: mapped (640, 400) in 1280x800 → (756, 491) in "
                                        "1512x982 display-local AppKit coords"),
                     }));
    EXPECT_TRUE(lines.value(1).startsWith(QStringLiteral("🎯 ElementLocationDetector: sending 0.0MB request "
                                                         "(declared 1280x800)")))
        << lines.value(1).toStdString();
}

TEST_F(ElementLocationRequest, ConceptualAnswerGivesNothing)
{
    answer(FakeProxy::Response::json(200, {{"content", {{{"type", "text"}, {"text", "no specific element"}}}}}));
    EXPECT_FALSE(detect(encoded({800, 600}, "JPEG")));
    EXPECT_EQ(lines.last(), QStringLiteral("🎯 ElementLocationDetector: no specific element detected (conceptual question)"));
}

TEST_F(ElementLocationRequest, ErrorStatusShowsTheStartOfTheBody)
{
    const QByteArray body = "{\"error\":\"" + QByteArray(300, 'x') + "\"}";
    answer(FakeProxy::Response::text(401, body));
    EXPECT_FALSE(detect(encoded({800, 600}, "JPEG")));
    EXPECT_EQ(lines.last(), QStringLiteral("⚠️ ElementLocationDetector: API error 401: ") + QString::fromLatin1(body.left(200)));
}

TEST_F(ElementLocationRequest, BodyThatIsNoJson)
{
    answer(FakeProxy::Response::text(200, "<html>oops</html>"));
    EXPECT_FALSE(detect(encoded({800, 600}, "JPEG")));
    EXPECT_EQ(lines.last(), QStringLiteral("⚠️ ElementLocationDetector: could not parse response JSON"));
}

TEST_F(ElementLocationRequest, ImageThatCannotBeReadIsNotSent)
{
    EXPECT_FALSE(detect("not an image"));
    EXPECT_EQ(lines.last(), QStringLiteral("⚠️ ElementLocationDetector: failed to resize screenshot"));
    EXPECT_TRUE(proxy.requests.isEmpty());
}

TEST_F(ElementLocationRequest, KeyNeverGoesToARemoteHostOverPlainHttp)
{
    EXPECT_FALSE(detect(encoded({800, 600}, "JPEG"), QUrl(QStringLiteral("http://api.example.com/v1/messages"))));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("⚠️ ElementLocationDetector: request failed: ")));
    EXPECT_TRUE(proxy.requests.isEmpty());
}

TEST_F(ElementLocationRequest, UnreachableServer)
{
    EXPECT_FALSE(detect(encoded({800, 600}, "JPEG"), QUrl(QStringLiteral("http://127.0.0.1:9/v1/messages"))));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("⚠️ ElementLocationDetector: request failed: ")));
}

class ComputerUse : public ElementLocationRequest
{
protected:
    void TearDown() override { qunsetenv("ANTHROPIC_API_KEY"); }
    ComputerUseDetector::Hit run()
    {
        ComputerUseDetector detector(proxy.url(QStringLiteral("/v1/messages")));
        return EventLoop::await(detector.detect(encoded({1512, 982}, "JPEG"), QStringLiteral("Where?"), 1512, 982));
    }
    ComputerUseDetector::DetectionError::Kind failure()
    {
        try {
            run();
        } catch (const ComputerUseDetector::DetectionError &error) {
            return error.kind();
        }
        ADD_FAILURE() << "detection succeeded";
        return {};
    }
};

TEST_F(ComputerUse, NoKeyNoRequest)
{
    qunsetenv("ANTHROPIC_API_KEY");
    EXPECT_EQ(failure(), ComputerUseDetector::DetectionError::Kind::NoKey);
    EXPECT_EQ(ComputerUseDetector::DetectionError(ComputerUseDetector::DetectionError::Kind::NoKey).description(),
              QStringLiteral("Anthropic API key not configured"));
    EXPECT_TRUE(proxy.requests.isEmpty());
}

TEST_F(ComputerUse, HitOrNoToolUse)
{
    qputenv("ANTHROPIC_API_KEY", "sk-dev");
    answer(FakeProxy::Response::json(200, {{"content", {toolUse({1280, 800})}}}));
    const ComputerUseDetector::Hit hit = run();
    EXPECT_EQ(hit.displayLocal, QPointF(1512, 982));
    EXPECT_EQ(hit.pickedResolution, QSize(1512, 982));
    EXPECT_EQ(proxy.requests.first().header("x-api-key"), "sk-dev");
    EXPECT_EQ(proxy.requests.first().json()["model"], "claude-sonnet-4-6");

    answer(FakeProxy::Response::json(200, {{"content", json::array()}}));
    EXPECT_EQ(failure(), ComputerUseDetector::DetectionError::Kind::NoToolUse);
}
} // namespace
