// The companion's vision client against a local server: the request it sends, the streamed
// reply it collects, and the errors it reports.
#include "app/cloud/NetworkError.h"
#include "app/cloud/SseLineParser.h"
#include "companion/voice/ClaudeAPI.h"
#include "companion/voice/CompanionError.h"
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using Response = FakeProxy::Response;

QString chatUrl(const FakeProxy &proxy) { return proxy.url(QStringLiteral("/chat")).toString(); }

ClaudeAPI::Result ask(ClaudeAPI &client, QList<ClaudeAPI::Image> images, QList<ClaudeAPI::Exchange> history,
                      QStringList *chunks = nullptr)
{
    return EventLoop::await(client.analyzeImageStreaming(
        std::move(images), QStringLiteral("be brief"), std::move(history), QStringLiteral("what is this?"),
        [chunks](const QString &text) {
            if (chunks)
                chunks->append(text);
        }));
}

// First in this file: the warm-up is once per process.
TEST(ClaudeAPI, WarmsUpTheHostOncePerProcess)
{
    FakeProxy proxy;
    proxy.route("HEAD", QStringLiteral("/"), [](const FakeProxy::Request &) { return Response::text(200, ""); });
    ClaudeAPI first(chatUrl(proxy), QStringLiteral("m"));
    ClaudeAPI second(chatUrl(proxy), QStringLiteral("m"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !proxy.requestsTo(QStringLiteral("/")).isEmpty(); }));
    EventLoop::runFor(100);
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/")).size(), 1);
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/")).first().method, "HEAD");
}

TEST(ClaudeAPI, SendsImagesLabelsHistoryAndPromptWithoutIdentifyingHeaders)
{
    FakeProxy proxy;
    proxy.route("POST", QStringLiteral("/chat"), [](const FakeProxy::Request &) {
        return Response::sse(FakeProxy::anthropicEvents({QStringLiteral("it is "), QStringLiteral("a cat")}));
    });
    ClaudeAPI client(chatUrl(proxy), QStringLiteral("claude-sonnet-4-6"));
    const QByteArray png("\x89PNG\r\n\x1a\n....", 12);
    LogCapture log;
    QStringList chunks;
    const ClaudeAPI::Result result =
        ask(client, {{png, QStringLiteral("screen 1")}, {QByteArray("\xff\xd8"), QStringLiteral("screen 2")}},
            {{QStringLiteral("hi"), QStringLiteral("hello")}}, &chunks);

    EXPECT_EQ(result.text, QStringLiteral("it is a cat"));
    EXPECT_GT(result.duration, 0.0);
    EXPECT_EQ(chunks, QStringList({QStringLiteral("it is "), QStringLiteral("it is a cat")}));
    EXPECT_EQ(log.startingWith(QStringLiteral("🌐 Claude streaming request: ")),
              QStringList{QStringLiteral("🌐 Claude streaming request: 0.0MB, 2 image(s)")});

    const FakeProxy::Request request = proxy.requestsTo(QStringLiteral("/chat")).first();
    EXPECT_EQ(request.header("content-type"), "application/json");
    for (const char *header : {"authorization", "x-api-key", "anthropic-version", "x-brenvoll-device-id",
                               "x-parlune-task-id", "x-brenvoll-feature"})
        EXPECT_FALSE(request.hasHeader(header)) << header;
    const nlohmann::json body = request.json();
    EXPECT_EQ(body["model"], "claude-sonnet-4-6");
    EXPECT_EQ(body["max_tokens"], 1024);
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["system"], "be brief");
    const nlohmann::json expectedMessages = nlohmann::json::parse(R"([
        {"role": "user", "content": "hi"},
        {"role": "assistant", "content": "hello"},
        {"role": "user", "content": [
            {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": "iVBORw0KGgouLi4u"}},
            {"type": "text", "text": "screen 1"},
            {"type": "image", "source": {"type": "base64", "media_type": "image/jpeg", "data": "/9g="}},
            {"type": "text", "text": "screen 2"},
            {"type": "text", "text": "what is this?"}]}])");
    EXPECT_EQ(body["messages"], expectedMessages);
}

TEST(ClaudeAPI, WithoutImagesOrHistorySendsOneTextBlockAndAnEmptySystemPrompt)
{
    FakeProxy proxy;
    proxy.route("POST", QStringLiteral("/chat"),
                [](const FakeProxy::Request &) { return Response::sse(FakeProxy::anthropicEvents({})); });
    ClaudeAPI client(chatUrl(proxy), QStringLiteral("m"));
    const ClaudeAPI::Result result = EventLoop::await(
        client.analyzeImageStreaming({}, QString(), {}, QStringLiteral("hello"), [](const QString &) {}));
    EXPECT_EQ(result.text, QString());
    EXPECT_GT(result.duration, 0.0);
    const nlohmann::json body = proxy.requestsTo(QStringLiteral("/chat")).first().json();
    EXPECT_EQ(body["system"], "");
    EXPECT_EQ(body["messages"],
              nlohmann::json::parse(R"([{"role":"user","content":[{"type":"text","text":"hello"}]}])"));
}

struct StreamCase {
    const char *name;
    QByteArray stream;
    int pieceSize;
    QString expected;
};

TEST(ClaudeAPI, ReadsOnlyTextDeltasOfDataLines)
{
    const QByteArray delta = R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"%1"}})";
    auto data = [&](const char *text) { return "data: " + QByteArray(delta).replace("%1", text) + "\n"; };
    const StreamCase cases[] = {
        {"event lines before data lines", "event: content_block_delta\n" + data("a") + "\nevent: x\n" + data("b"), 7,
         QStringLiteral("ab")},
        {"no blank after the colon", "data:" + QByteArray(delta).replace("%1", "x") + "\n" + data("y"), 5,
         QStringLiteral("y")},
        {"done stops the reading", data("one") + "data: [DONE]\n" + data("two"), 1000, QStringLiteral("one")},
        {"junk and other events skipped",
         "data: not json\ndata: [1,2]\ndata: {\"type\":\"error\",\"error\":{}}\n"
         "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"input_json_delta\",\"text\":\"no\"}}\n"
             + data("ok"),
         3, QStringLiteral("ok")},
        {"CRLF and a last line without a break", data("a").replace("\n", "\r\n") + data("b").chopped(1), 4,
         QStringLiteral("ab")},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy;
        proxy.route("POST", QStringLiteral("/chat"),
                    [&](const FakeProxy::Request &) { return Response::sseSplit(c.stream, c.pieceSize); });
        ClaudeAPI client(chatUrl(proxy), QStringLiteral("m"));
        EXPECT_EQ(ask(client, {}, {}).text, c.expected);
    }
}

TEST(ClaudeAPI, AnErrorStatusCarriesTheStatusAndTheBodyLines)
{
    FakeProxy proxy;
    proxy.route("POST", QStringLiteral("/chat"),
                [](const FakeProxy::Request &) { return Response::text(429, "slow down\nretry later\n"); });
    ClaudeAPI client(chatUrl(proxy), QStringLiteral("m"));
    try {
        ask(client, {}, {});
        FAIL() << "no error";
    } catch (const CompanionError &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("ClaudeAPI"));
        EXPECT_EQ(error.code(), 429);
        EXPECT_EQ(error.description(), QStringLiteral("API Error (429): slow down\nretry later"));
    }
}

TEST(ClaudeAPI, ATransportFailureIsRethrown)
{
    QString url;
    {
        FakeProxy gone;
        url = gone.url(QStringLiteral("/chat")).toString();
    }
    ClaudeAPI client(url, QStringLiteral("m"));
    EXPECT_THROW(EventLoop::await(client.analyzeImageStreaming({}, {}, {}, QStringLiteral("x"), {})), NetworkError);
}

TEST(ClaudeAPI, CancellingEndsTheCallWithTheCancellation)
{
    FakeProxy proxy;
    proxy.route("POST", QStringLiteral("/chat"), [](const FakeProxy::Request &) {
        Response response = Response::sse(FakeProxy::anthropicEvents({QStringLiteral("a"), QStringLiteral("b")}));
        response.pauseMs = 300;
        return response;
    });
    ClaudeAPI client(chatUrl(proxy), QStringLiteral("m"));
    CancellationToken cancel;
    bool first = true;
    EXPECT_THROW(EventLoop::await(client.analyzeImageStreaming({}, {}, {}, QStringLiteral("x"),
                                                               [&](const QString &) {
                                                                   if (std::exchange(first, false))
                                                                       cancel.cancel();
                                                               },
                                                               cancel)),
                 CompanionCancelled);
}

} // namespace

TEST(ClaudeAPI, ALineThatNeverEndsIsRefusedWithAClearError)
{
    FakeProxy proxy;
    proxy.route("POST", QStringLiteral("/chat"), [](const FakeProxy::Request &) {
        return Response::sseSplit("data: " + QByteArray(3 * SseLineParser::maxLineLength, 'x'), 256 * 1024);
    });
    ClaudeAPI client(chatUrl(proxy), QStringLiteral("m"));
    try {
        ask(client, {}, {});
        FAIL() << "no error";
    } catch (const NetworkError &error) {
        EXPECT_EQ(error.message, SseLineParser::overflowMessage());
    }
}
