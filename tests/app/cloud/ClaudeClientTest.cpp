#include "app/account/AuthSession.h"
#include "app/cloud/ClaudeClient.h"
#include "app/cloud/Endpoints.h"
#include "app/cloud/NetworkError.h"
#include "platform/UserDefaults.h"
#include "support/FakePlatform.h"
#include "support/FakeProxy.h"
#include "support/StreamDrain.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using json = nlohmann::json;
using Error = ClaudeClient::ClientError;

namespace {
class ClaudeClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        proxy.installContract();
        qputenv("BRENVOLL_WORKER_URL", proxy.url().toString().toUtf8());
        qunsetenv("ANTHROPIC_API_KEY");
        UserDefaults::standard().remove(QStringLiteral("ANTHROPIC_API_KEY"));
    }
    void TearDown() override
    {
        qunsetenv("BRENVOLL_WORKER_URL");
    }

    void signIn(const QString &access, const QString &refresh = QStringLiteral("refresh-1"))
    {
        keyring.items.insert(AuthSession::accessTokenKey, access.toUtf8());
        keyring.items.insert(AuthSession::refreshTokenKey, refresh.toUtf8());
    }

    StreamOutcome ask(QString text = QStringLiteral("Hi"), RequestScope scope = {})
    {
        return StreamDrain::drain(client.streamMessage(std::nullopt, {}, text, std::nullopt, std::nullopt,
                                                       ClaudeClient::Model::Haiku45, 256, scope));
    }

    // Serves `bytes` on /v1/chat in pieces of `size` bytes.
    void serveSplit(const QByteArray &bytes, int size, bool cutShort = false)
    {
        proxy.route("POST", QStringLiteral("/v1/chat"), [bytes, size, cutShort](const FakeProxy::Request &) {
            return FakeProxy::Response::sseSplit(bytes, size, cutShort);
        });
    }

    FakeProxy proxy;
    MemorySecretStore keyring;
    QTemporaryDir dir;
    AuthSession auth{AuthSession::Services{nullptr, &keyring, nullptr, dir.filePath(QStringLiteral("tokens.json"))}};
    ClaudeClient client{ClaudeClient::Options{proxy.url(QStringLiteral("/v1/messages")), &auth}};
};
} // namespace

TEST_F(ClaudeClientTest, ProxyRequestCarriesScopeFeatureBearerAndTheExactBody)
{
    const QString token = FakeProxy::makeJwt(3600);
    signIn(token);
    const QByteArray jpeg("\xff\xd8\xff\xe0jpeg", 8);
    QList<ClaudeClient::Message> history{
        {QStringLiteral("user"), QStringLiteral("look"), jpeg, QStringLiteral("Screen 1")},
        {QStringLiteral("assistant"), QStringLiteral("I see it"), std::nullopt, std::nullopt},
    };
    const auto outcome = StreamDrain::drain(client.streamMessage(QStringLiteral("Be brief."), history, QString(), jpeg,
                                                                 QString(), ClaudeClient::Model::Sonnet46, 1024,
                                                                 RequestScope{QStringLiteral("TASK-1"), true, QStringLiteral("interview")}));
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.pieces, (QStringList{QStringLiteral("Hello"), QStringLiteral(", world")}));

    ASSERT_EQ(proxy.requestsTo(QStringLiteral("/v1/chat")).size(), 1);
    const FakeProxy::Request request = proxy.requestsTo(QStringLiteral("/v1/chat")).first();
    EXPECT_EQ(request.header("x-brenvoll-device-id"), Endpoints::deviceId().toUtf8());
    EXPECT_EQ(request.header("x-parlune-task-id"), "TASK-1");
    EXPECT_EQ(request.header("x-parlune-internal"), "1");
    EXPECT_EQ(request.header("x-brenvoll-feature"), "interview");
    EXPECT_EQ(request.header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_FALSE(request.hasHeader("x-api-key"));

    const std::string image = jpeg.toBase64().toStdString();
    const json imageBlock = {{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", image}}}};
    const json expected = {
        {"model", "claude-sonnet-4-6"},
        {"max_tokens", 1024},
        {"stream", true},
        {"system", json::array({{{"type", "text"}, {"text", "Be brief."}, {"cache_control", {{"type", "ephemeral"}}}}})},
        {"messages",
         json::array({
             {{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", "Screen 1"}}, imageBlock, {{"type", "text"}, {"text", "look"}}})}},
             {{"role", "assistant"}, {"content", "I see it"}},
             // An empty label adds no block; the text block is sent even when empty.
             {{"role", "user"}, {"content", json::array({imageBlock, {{"type", "text"}, {"text", ""}}})}},
         })},
    };
    EXPECT_EQ(request.json(), expected) << request.body.toStdString();
}

TEST_F(ClaudeClientTest, SignedOutRequestOutsideAnyScopeStillReachesTheProxy)
{
    const auto outcome = ask();
    EXPECT_FALSE(outcome.error);
    const FakeProxy::Request request = proxy.requestsTo(QStringLiteral("/v1/chat")).value(0);
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_FALSE(request.hasHeader("x-parlune-task-id"));
    EXPECT_FALSE(request.hasHeader("x-parlune-internal"));
    EXPECT_FALSE(request.hasHeader("x-brenvoll-feature"));
    EXPECT_FALSE(request.json().contains("system"));
    EXPECT_EQ(request.json()["messages"], json::parse(R"([{"role":"user","content":"Hi"}])"));
}

TEST_F(ClaudeClientTest, ExpiringTokenIsRenewedBeforeItBecomesTheBearer)
{
    signIn(FakeProxy::makeJwt(30));
    EXPECT_FALSE(ask().error);
    ASSERT_EQ(proxy.requestsTo(QStringLiteral("/v1/account/refresh")).size(), 1);
    EXPECT_EQ(proxy.requests.first().path, QStringLiteral("/v1/account/refresh"));
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/chat")).value(0).header("authorization"), "Bearer " + proxy.accessToken.toUtf8());
    EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), proxy.accessToken.toUtf8());
}

TEST_F(ClaudeClientTest, RefreshAnswering500KeepsTheOldToken)
{
    const QString old = FakeProxy::makeJwt(30);
    signIn(old);
    proxy.route("POST", QStringLiteral("/v1/account/refresh"),
                [](const FakeProxy::Request &) { return FakeProxy::Response::text(500, "worker down"); });
    EXPECT_FALSE(ask().error);
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/chat")).value(0).header("authorization"), "Bearer " + old.toUtf8());
    EXPECT_EQ(keyring.items.value(AuthSession::accessTokenKey), old.toUtf8());
    EXPECT_EQ(keyring.items.value(AuthSession::refreshTokenKey), "refresh-1");
}

TEST_F(ClaudeClientTest, DeveloperKeyFromTheDefaultsGoesDirectWithoutProxyHeaders)
{
    qputenv("ANTHROPIC_API_KEY", ""); // empty in the environment: the defaults' value counts
    const QString key = QStringLiteral("sk-ant-test-0123456789abcdefghij");
    UserDefaults::standard().setValue(QStringLiteral("ANTHROPIC_API_KEY"), key);
    signIn(FakeProxy::makeJwt(3600));
    proxy.route("POST", QStringLiteral("/v1/messages"),
                [](const FakeProxy::Request &) { return FakeProxy::Response::sse(FakeProxy::anthropicEvents({QStringLiteral("direct")})); });

    QStringList logged;
    static QStringList *sink = nullptr;
    sink = &logged;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        sink->append(text);
    });
    const auto outcome = ask();
    qInstallMessageHandler(previous);
    UserDefaults::standard().remove(QStringLiteral("ANTHROPIC_API_KEY"));
    qunsetenv("ANTHROPIC_API_KEY");

    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("direct")});
    EXPECT_TRUE(proxy.requestsTo(QStringLiteral("/v1/chat")).isEmpty());
    const FakeProxy::Request request = proxy.requestsTo(QStringLiteral("/v1/messages")).value(0);
    EXPECT_EQ(request.header("x-api-key"), key.toUtf8());
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    for (const char *header : {"x-brenvoll-device-id", "x-brenvoll-feature", "authorization", "x-parlune-internal"})
        EXPECT_FALSE(request.hasHeader(header)) << header;
    EXPECT_TRUE(logged.contains(QStringLiteral("Brenvoll ClaudeClient: DIRECT Anthropic (developer key in use) model=claude-haiku-4-5-20251001")))
        << logged.join(u'\n').toStdString();
    for (const QString &line : std::as_const(logged))
        EXPECT_FALSE(line.contains(QStringLiteral("sk-ant"))) << line.toStdString();
}

TEST_F(ClaudeClientTest, PiecesSurviveAnySplitAndEveryLineBreakStyle)
{
    const QStringList pieces{QStringLiteral("h\u00e9llo "), QStringLiteral("\U0001F642"), QStringLiteral(" w\u00f6rld")};
    QByteArray lf;
    for (const QByteArray &event : FakeProxy::anthropicEvents(pieces))
        lf += event;
    // Noise the client must skip: a comment, a non-JSON data line, an empty delta, an unknown type.
    lf.replace("event: message_stop",
               ": keep-alive\ndata: not json\ndata: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"\"}}\n"
               "data: {\"type\":\"ping\"}\nevent: message_stop");
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    QByteArray cr = lf;
    cr.replace("\n", "\r");
    struct Case {
        const char *name;
        QByteArray bytes;
        int size;
    };
    const Case cases[] = {{"LF by 7", lf, 7}, {"CRLF by 5", crlf, 5}, {"CRLF by 2", crlf, 2}, {"CR only by 3", cr, 3}};
    for (const Case &c : cases) {
        serveSplit(c.bytes, c.size);
        const auto outcome = ask();
        EXPECT_FALSE(outcome.error) << c.name;
        EXPECT_EQ(outcome.pieces, pieces) << c.name;
    }
}

TEST_F(ClaudeClientTest, RequestStartsAtOnceAndPiecesWaitForALateReader)
{
    ReplyStreamPtr stream = client.streamMessage(std::nullopt, {}, QStringLiteral("Hi"), std::nullopt, std::nullopt,
                                                 ClaudeClient::Model::Opus47, 16);
    ASSERT_TRUE(EventLoop::runUntil([&] { return stream->isFinished(); }, 20000)); // nobody reads yet
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/chat")).value(0).json()["model"], "claude-opus-4-7");
    const auto outcome = StreamDrain::drain(stream);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.pieces, (QStringList{QStringLiteral("Hello"), QStringLiteral(", world")}));
}

TEST_F(ClaudeClientTest, DoneBeforeMessageStopEndsNormally)
{
    serveSplit("data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"a\"}}\n\ndata: [DONE]\n\n"
               "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"never\"}}\n\n",
               1000);
    const auto outcome = ask();
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("a")});
}

TEST_F(ClaudeClientTest, ErrorsEndTheStreamAfterThePiecesAlreadyDelivered)
{
    const QByteArray partial = "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"partial\"}}\n\n";

    // An error event inside a 200 stream.
    serveSplit(partial + "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n", 1000);
    auto outcome = ask();
    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("partial")});
    auto error = outcome.errorAs<Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 200);
    EXPECT_EQ(error->description(), QStringLiteral("Anthropic HTTP 200: Overloaded"));

    serveSplit(partial + "data: {\"type\":\"error\"}\n\n", 1000);
    error = ask().errorAs<Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->body, QStringLiteral("unknown"));

    // A body that ends cleanly before "message_stop" is not a complete reply.
    serveSplit(partial, 1000);
    outcome = ask();
    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("partial")});
    error = outcome.errorAs<Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Error::Kind::Incomplete);

    // A connection cut in the middle of the body.
    serveSplit(partial + "data: {\"type\":\"content_block_delta\",\"del", 1000, true);
    outcome = ask();
    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("partial")});
    EXPECT_TRUE(outcome.errorAs<NetworkError>() || outcome.errorAs<Error>());
}

TEST_F(ClaudeClientTest, HttpErrorCarriesStatusAndTheBodyLines)
{
    proxy.route("POST", QStringLiteral("/v1/chat"), [](const FakeProxy::Request &) {
        return FakeProxy::Response::text(401, "{\"error\":\"unauthorized\"}\r\n\r\nsign in again");
    });
    const auto outcome = ask();
    EXPECT_TRUE(outcome.pieces.isEmpty());
    const auto error = outcome.errorAs<Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Error::Kind::Http);
    EXPECT_EQ(error->status, 401);
    EXPECT_EQ(error->body, QStringLiteral("{\"error\":\"unauthorized\"}\nsign in again\n"));
}

TEST_F(ClaudeClientTest, NoServerListeningIsANetworkError)
{
    qputenv("BRENVOLL_WORKER_URL", "http://127.0.0.1:1");
    const auto outcome = ask();
    EXPECT_TRUE(outcome.errorAs<NetworkError>());
}
