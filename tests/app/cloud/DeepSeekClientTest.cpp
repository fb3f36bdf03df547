#include "app/account/AuthSession.h"
#include "app/cloud/ClaudeClient.h"
#include "app/cloud/DeepSeekClient.h"
#include "app/cloud/Endpoints.h"
#include "app/cloud/NetworkError.h"
#include "app/cloud/SseLineParser.h"
#include "platform/UserDefaults.h"
#include "support/FakePlatform.h"
#include "support/FakeProxy.h"
#include "support/StreamDrain.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using json = nlohmann::json;
using Error = DeepSeekClient::ClientError;

namespace {
class DeepSeekClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        proxy.installContract();
        qputenv("BRENVOLL_WORKER_URL", proxy.url().toString().toUtf8());
        qunsetenv("DEEPSEEK_API_KEY");
        UserDefaults::standard().remove(QStringLiteral("DEEPSEEK_API_KEY"));
    }
    void TearDown() override
    {
        qunsetenv("BRENVOLL_WORKER_URL");
    }

    StreamOutcome ask(RequestScope scope = {})
    {
        return StreamDrain::drain(client.streamMessage(std::nullopt, {}, QStringLiteral("Hi"), std::nullopt, std::nullopt,
                                                       DeepSeekClient::Model::V3, 100, scope));
    }

    void serve(const QByteArray &bytes, int size = 1000, bool cutShort = false)
    {
        proxy.route("POST", QStringLiteral("/v1/deepseek"), [bytes, size, cutShort](const FakeProxy::Request &) {
            return FakeProxy::Response::sseSplit(bytes, size, cutShort);
        });
    }

    FakeProxy proxy;
    MemorySecretStore keyring;
    QTemporaryDir dir;
    AuthSession auth{AuthSession::Services{nullptr, &keyring, nullptr, dir.filePath(QStringLiteral("tokens.json"))}};
    DeepSeekClient client{DeepSeekClient::Options{proxy.url(QStringLiteral("/v1/chat/completions")), &auth}};
};
} // namespace

TEST_F(DeepSeekClientTest, ProxyRequestHasTheRelayHeadersAndATextOnlyBody)
{
    const QString token = FakeProxy::makeJwt(3600);
    keyring.items.insert(AuthSession::accessTokenKey, token.toUtf8());
    QList<DeepSeekClient::Message> history{
        {QStringLiteral("user"), QStringLiteral("see this"), QByteArray("jpeg"), QStringLiteral("Screen")},
        {QStringLiteral("assistant"), QStringLiteral("ok"), std::nullopt, std::nullopt},
    };
    const auto outcome = StreamDrain::drain(client.streamMessage(QStringLiteral("sys"), history, QStringLiteral("next"),
                                                                 QByteArray("img"), QStringLiteral("label"),
                                                                 DeepSeekClient::Model::R1, 2048,
                                                                 RequestScope{QStringLiteral("T-9"), true, QStringLiteral("interview")})); // the feature never goes to this relay
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.pieces, (QStringList{QStringLiteral("Hello"), QStringLiteral(", world")}));

    const FakeProxy::Request request = proxy.requestsTo(QStringLiteral("/v1/deepseek")).value(0);
    EXPECT_EQ(request.header("x-brenvoll-device-id"), Endpoints::deviceId().toUtf8());
    EXPECT_EQ(request.header("x-parlune-task-id"), "T-9");
    EXPECT_EQ(request.header("x-parlune-internal"), "1");
    EXPECT_EQ(request.header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_FALSE(request.hasHeader("x-brenvoll-feature"));
    const json expected = {
        {"model", "deepseek-reasoner"},
        {"max_tokens", 2048},
        {"stream", true},
        {"messages", json::array({{{"role", "system"}, {"content", "sys"}},
                                  {{"role", "user"}, {"content", "see this"}},
                                  {{"role", "assistant"}, {"content", "ok"}},
                                  {{"role", "user"}, {"content", "next"}}})},
    };
    EXPECT_EQ(request.json(), expected) << request.body.toStdString();

    // A bound task id goes out unchanged, also when it is empty; false sends no internal header.
    StreamDrain::drain(client.streamMessage(std::nullopt, {}, QStringLiteral("again"), std::nullopt, std::nullopt,
                                            DeepSeekClient::Model::V3, 16, RequestScope{QStringLiteral(""), false, std::nullopt}));
    const FakeProxy::Request second = proxy.requestsTo(QStringLiteral("/v1/deepseek")).value(1);
    EXPECT_TRUE(second.hasHeader("x-parlune-task-id"));
    EXPECT_EQ(second.header("x-parlune-task-id"), "");
    EXPECT_FALSE(second.hasHeader("x-parlune-internal"));
}

TEST_F(DeepSeekClientTest, DeveloperKeyInTheDefaultsGoesDirect)
{
    UserDefaults::standard().setValue(QStringLiteral("DEEPSEEK_API_KEY"), QStringLiteral("sk-ds-secret-value"));
    proxy.route("POST", QStringLiteral("/v1/chat/completions"), [](const FakeProxy::Request &) {
        return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("direct")}));
    });
    QStringList logged;
    static QStringList *sink = nullptr;
    sink = &logged;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        sink->append(text);
    });
    const auto outcome = ask();
    qInstallMessageHandler(previous);
    UserDefaults::standard().remove(QStringLiteral("DEEPSEEK_API_KEY"));

    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("direct")});
    const FakeProxy::Request request = proxy.requestsTo(QStringLiteral("/v1/chat/completions")).value(0);
    EXPECT_EQ(request.header("authorization"), "Bearer sk-ds-secret-value");
    EXPECT_FALSE(request.hasHeader("x-brenvoll-device-id"));
    EXPECT_TRUE(proxy.requestsTo(QStringLiteral("/v1/deepseek")).isEmpty());
    EXPECT_TRUE(logged.contains(QStringLiteral("DIRECT DeepSeek (developer key in use)"))) << logged.join(u'\n').toStdString();
    for (const QString &line : std::as_const(logged))
        EXPECT_FALSE(line.contains(QStringLiteral("sk-ds"))) << line.toStdString();
}

TEST_F(DeepSeekClientTest, LinesWithoutDeltaContentYieldNothing)
{
    serve("data: {\"choices\":[]}\r\n"
          "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\r\n"
          "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\r\n"
          "data: [1,2]\r\ndata: broken\r\n: ping\r\n"
          "data: {\"choices\":[{\"delta\":{\"content\":\"caf\xc3\xa9\"}}]}\r\n"
          "data: [DONE]\r\n",
          9);
    const auto outcome = ask();
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("caf\u00e9")});
}

TEST_F(DeepSeekClientTest, ErrorsEndTheStreamAfterThePiecesAlreadyDelivered)
{
    const QByteArray first = "data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n\n";

    // An error object inside a 200 stream is an error, not an empty success.
    serve(first + "data: {\"error\":{\"message\":\"Insufficient Balance\",\"type\":\"unknown_error\"}}\n\n");
    auto outcome = ask();
    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("first")});
    auto error = outcome.errorAs<Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Error::Kind::Http);
    EXPECT_EQ(error->status, 200);
    EXPECT_EQ(error->description(), QStringLiteral("DeepSeek HTTP 200: Insufficient Balance"));

    // Lines running out before "[DONE]".
    serve(first);
    outcome = ask();
    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("first")});
    error = outcome.errorAs<Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, Error::Kind::Incomplete);

    serve(first + "data: {\"choi", 1000, true);
    outcome = ask();
    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("first")});
    EXPECT_TRUE(outcome.errorAs<NetworkError>() || outcome.errorAs<Error>());
}

TEST_F(DeepSeekClientTest, HttpErrorsKeepTheWholeBodyAndShowItsStart)
{
    // Characters as people count them: an emoji with a skin tone is one, never cut in half.
    for (const QString &character : {QStringLiteral("x"), QStringLiteral("\U0001F44D\U0001F3FD")}) {
        const QString body = character.repeated(300);
        proxy.route("POST", QStringLiteral("/v1/deepseek"), [body](const FakeProxy::Request &) {
            return FakeProxy::Response::text(500, body.toUtf8());
        });
        auto error = ask().errorAs<Error>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->status, 500);
        EXPECT_EQ(error->body, body);
        EXPECT_EQ(error->description(), QStringLiteral("DeepSeek HTTP 500: ") + character.repeated(200));
    }
    std::optional<Error> error;

    proxy.route("POST", QStringLiteral("/v1/deepseek"), [](const FakeProxy::Request &) {
        return FakeProxy::Response::text(402, "\xff\xfe bad bytes");
    });
    error = ask().errorAs<Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->body, QStringLiteral("?"));
}

TEST_F(DeepSeekClientTest, ALineThatNeverEndsIsRefusedWithAClearError)
{
    const QByteArray first = "data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n\n";
    serve(first + "data: " + QByteArray(3 * SseLineParser::maxLineLength, 'x'), 256 * 1024);
    const StreamOutcome outcome = ask();
    EXPECT_EQ(outcome.pieces, QStringList{QStringLiteral("first")});
    const auto error = outcome.errorAs<NetworkError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, SseLineParser::overflowMessage());
}
