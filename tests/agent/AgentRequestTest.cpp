#include "agent/AgentRequest.h"
#include "app/account/AuthSession.h"
#include "app/cloud/Endpoints.h"
#include "support/EventLoop.h"
#include "support/FakePlatform.h"
#include "support/FakeProxy.h"
#include "support/LogCapture.h"
#include "support/ProxyEnvironment.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using json = nlohmann::json;
using Result = AgentRequest::Result;

namespace {
class AgentRequestTest : public ::testing::Test
{
protected:
    void serve(const QString &path, FakeProxy::Response response)
    {
        proxy.route("POST", path, [response](const FakeProxy::Request &) { return response; });
    }

    Result send(std::optional<QString> key = std::nullopt, RequestScope scope = {}, CancellationToken cancel = {})
    {
        return EventLoop::await(request.send(std::move(key), body, std::move(scope), std::move(cancel)));
    }

    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    MemorySecretStore keyring;
    QTemporaryDir dir;
    AuthSession auth{AuthSession::Services{nullptr, &keyring, nullptr, dir.filePath(QStringLiteral("tokens.json"))}};
    AgentRequest request{AgentRequest::Options{proxy.url(QStringLiteral("/v1/messages")), {}, &auth, nullptr}};
    const json tools = json::array({{{"name", "remember"}, {"description", "Save a fact"}, {"input_schema", {{"type", "object"}}}}});
    const json messages = json::array({{{"role", "user"}, {"content", "Tidy my downloads"}}});
    const QByteArray body = AgentRequest::body(QStringLiteral("claude-sonnet-4-6"), QStringLiteral("You are Lune."), tools, messages);
    const json answer = {{"content", json::array({{{"type", "text"}, {"text", "Done."}}})}, {"stop_reason", "end_turn"}};
};
} // namespace

TEST_F(AgentRequestTest, BodyIsCompactWithItsKeysInOrder)
{
    EXPECT_EQ(body, QByteArray(R"({"model":"claude-sonnet-4-6","max_tokens":4096,"system":"You are Lune.","tools":)"
                               R"([{"description":"Save a fact","input_schema":{"type":"object"},"name":"remember"}],)"
                               R"("messages":[{"content":"Tidy my downloads","role":"user"}]})"));
}

TEST_F(AgentRequestTest, DirectRouteCarriesTheKeyAndNoProxyHeaders)
{
    serve(QStringLiteral("/v1/messages"), FakeProxy::Response::json(200, answer));
    LogCapture log;
    const Result result = send(QStringLiteral("sk-ant-secret"), RequestScope{QStringLiteral("RUN-1"), true, std::nullopt});
    ASSERT_TRUE(result.succeeded()) << result.failure.toStdString();
    EXPECT_EQ(*result.response, answer);

    ASSERT_EQ(proxy.requestsTo(QStringLiteral("/v1/messages")).size(), 1);
    EXPECT_TRUE(proxy.requestsTo(QStringLiteral("/v1/agent")).isEmpty());
    const FakeProxy::Request sent = proxy.requestsTo(QStringLiteral("/v1/messages")).first();
    EXPECT_EQ(sent.header("x-api-key"), "sk-ant-secret");
    EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    for (const QByteArray name : {"x-brenvoll-device-id", "x-parlune-task-id", "x-parlune-internal", "authorization"})
        EXPECT_FALSE(sent.hasHeader(name)) << name.toStdString();
    EXPECT_EQ(sent.body, body);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("sk-ant-secret")));
}

TEST_F(AgentRequestTest, ProxyRouteCarriesDeviceTaskAndBearerOnly)
{
    serve(QStringLiteral("/v1/agent"), FakeProxy::Response::json(200, answer));
    const QString token = FakeProxy::makeJwt(3600);
    keyring.items.insert(AuthSession::accessTokenKey, token.toUtf8());
    LogCapture log;
    ASSERT_TRUE(send(std::nullopt, RequestScope{QStringLiteral("8A0C-RUN"), true, std::nullopt}).succeeded());

    keyring.items.clear();
    ASSERT_TRUE(send().succeeded());

    const QList<FakeProxy::Request> sent = proxy.requestsTo(QStringLiteral("/v1/agent"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("x-brenvoll-device-id"), Endpoints::deviceId().toUtf8());
    EXPECT_EQ(sent[0].header("x-parlune-task-id"), "8A0C-RUN");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].body, body);
    // Signed out, outside any run: the device alone.
    EXPECT_EQ(sent[1].header("x-brenvoll-device-id"), Endpoints::deviceId().toUtf8());
    EXPECT_FALSE(sent[1].hasHeader("x-parlune-task-id"));
    EXPECT_FALSE(sent[1].hasHeader("authorization"));
    for (const FakeProxy::Request &request : sent) {
        for (const QByteArray name : {"x-parlune-internal", "x-api-key", "anthropic-version"})
            EXPECT_FALSE(request.hasHeader(name)) << name.toStdString();
    }
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(token));
}

TEST_F(AgentRequestTest, AnswersAreReadIntoAnObjectOrAMessage)
{
    const QByteArray longBody = QByteArray("overloaded ").repeated(50).left(500);
    struct Case {
        const char *name;
        FakeProxy::Response response;
        std::optional<QString> failure; // nothing: success
    };
    const QList<Case> cases{
        {"529 with a long body", FakeProxy::Response::text(529, longBody),
         QStringLiteral("Anthropic HTTP 529: ") + QString::fromUtf8(longBody.left(180))},
        {"an error body that is not UTF-8", FakeProxy::Response::text(500, QByteArray("\xff\xfe\xfd")),
         QStringLiteral("Anthropic HTTP 500: ?")},
        {"an array", FakeProxy::Response::json(200, json::array({1, 2})),
         QStringLiteral("Couldn't parse Anthropic response.")},
        {"399 with an object", FakeProxy::Response::json(399, answer), std::nullopt},
        {"201 with an object", FakeProxy::Response::json(201, answer), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve(QStringLiteral("/v1/agent"), c.response);
        const Result result = send();
        if (c.failure) {
            EXPECT_FALSE(result.succeeded());
            EXPECT_EQ(result.failure, *c.failure);
        } else {
            ASSERT_TRUE(result.succeeded()) << result.failure.toStdString();
            EXPECT_EQ(*result.response, answer);
        }
    }
}

TEST_F(AgentRequestTest, BrokenAnswersFailWithADescription)
{
    serve(QStringLiteral("/v1/agent"), FakeProxy::Response::text(200, "{\"content\": [tru"));
    const Result unparsable = send();
    EXPECT_FALSE(unparsable.succeeded());
    EXPECT_FALSE(unparsable.failure.isEmpty());

    FakeProxy::Response cut = FakeProxy::Response::sse({"{\"content\":", "[{\"type\""});
    cut.cutShort = true;
    serve(QStringLiteral("/v1/agent"), cut);
    const Result broken = send();
    EXPECT_FALSE(broken.succeeded());
    EXPECT_FALSE(broken.failure.isEmpty());
    EXPECT_FALSE(broken.failure.startsWith(QStringLiteral("Anthropic HTTP")));
    EXPECT_NE(broken.failure, QStringLiteral("No HTTP response from Anthropic."));
}

TEST_F(AgentRequestTest, CancelEndsARequestTheServerHolds)
{
    FakeProxy::Response held = FakeProxy::Response::sse({"{", "}"});
    held.pauseMs = 60'000;
    serve(QStringLiteral("/v1/agent"), held);
    CancellationToken cancel;
    // Cancelled once the server holds the request. Polled from the event loop rather than waited
    // for in a nested one: the reply starts through a queued call a nested loop may not deliver.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!proxy.requestsTo(QStringLiteral("/v1/agent")).isEmpty())
            cancel.cancel();
    });
    poll.start(10);
    const Result result = EventLoop::await(request.send(std::nullopt, body, RequestScope{}, cancel), 5000);
    EXPECT_FALSE(result.succeeded());
    EXPECT_FALSE(result.failure.isEmpty());
    EXPECT_TRUE(cancel.isCancelled());

    // A token cancelled before the request is made stops it as well.
    const Result early = EventLoop::await(request.send(std::nullopt, body, RequestScope{}, cancel), 5000);
    EXPECT_FALSE(early.succeeded());
}
