#include "agent/MemoryStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "app/account/AuthSession.h"
#include "app/cloud/Endpoints.h"
#include "support/EventLoop.h"
#include "support/FakePlatform.h"
#include "support/FakeProxy.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ProxyEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using json = nlohmann::json;
using Sample = PassiveMemoryExtractor::ConversationSample;

namespace {
json textReply(const QString &text)
{
    return {{"content", json::array({{{"type", "text"}, {"text", text.toStdString()}}})}, {"stop_reason", "end_turn"}};
}

class PassiveMemoryExtractorTest : public ::testing::Test
{
protected:
    void answer(const QString &path, FakeProxy::Response response)
    {
        proxy.route("POST", path, [response](const FakeProxy::Request &) { return response; });
    }
    void extract(Sample sample) { EventLoop::await(extractor.extract(std::move(sample))); }
    QString facts() const
    {
        const QString text = store.currentMemory();
        const qsizetype heading = text.indexOf(QStringLiteral("## Facts\n"));
        return heading < 0 ? QString() : text.mid(heading + 9);
    }

    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    MemorySecretStore keyring;
    QTemporaryDir dir;
    ManualClock clock;
    AuthSession auth{AuthSession::Services{nullptr, &keyring, nullptr, dir.filePath(QStringLiteral("tokens.json"))}};
    MemoryStore store{MemoryStore::Services{dir.filePath(QStringLiteral("Parlune")), &clock, nullptr, QStringList{}}};
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{
        &store, AgentRequest::Options{proxy.url(QStringLiteral("/v1/messages")), {}, &auth, nullptr}}};
};
} // namespace

TEST_F(PassiveMemoryExtractorTest, ProxyRequestHasTheThreeKeysAndTheCutSample)
{
    answer(QStringLiteral("/v1/agent"), FakeProxy::Response::json(200, textReply(QStringLiteral("Sam is my partner"))));
    const QString token = FakeProxy::makeJwt(3600);
    keyring.items.insert(AuthSession::accessTokenKey, token.toUtf8());
    const QString user = QString(1999, u'u') + QStringLiteral("\U0001F44D\U0001F3FD") + QStringLiteral("TAIL");
    extract(Sample{user, QStringLiteral("Noted."), QStringLiteral("agent")});

    EXPECT_EQ(PassiveMemoryExtractor::instructionText.toUtf8().size(), 723);
    const QString prompt = PassiveMemoryExtractor::instructionText + QString(1999, u'u')
        + QStringLiteral("\U0001F44D\U0001F3FD") + QStringLiteral("\nLUNE replied: Noted.\n---\n\nDurable facts about the user:");
    const QList<FakeProxy::Request> sent = proxy.requestsTo(QStringLiteral("/v1/agent"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json(), (json{{"model", "claude-haiku-4-5-20251001"},
                                   {"max_tokens", 400},
                                   {"messages", json::array({{{"role", "user"}, {"content", prompt.toStdString()}}})}}));
    EXPECT_EQ(sent[0].header("x-brenvoll-device-id"), Endpoints::deviceId().toUtf8());
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    for (const QByteArray name : {"x-parlune-task-id", "x-parlune-internal", "x-api-key", "anthropic-version"})
        EXPECT_FALSE(sent[0].hasHeader(name)) << name.toStdString();
    EXPECT_EQ(facts(), QStringLiteral("- Sam is my partner\n"));
}

TEST_F(PassiveMemoryExtractorTest, DirectRouteWithADeveloperKeyReachesMemoryToo)
{
    qputenv("ANTHROPIC_API_KEY", "sk-ant-dev");
    answer(QStringLiteral("/v1/messages"), FakeProxy::Response::json(200, json{
        {"content", json::array({{{"type", "text"}, {"text", "I use Linear"}},
                                 {{"type", "tool_use"}, {"name", "x"}},
                                 {{"type", "text"}, {"text", "I live in Lyon"}}})}}));
    extract(Sample{QStringLiteral("I use Linear, from Lyon"), QString(), QStringLiteral("pill")});
    const QList<FakeProxy::Request> sent = proxy.requestsTo(QStringLiteral("/v1/messages"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("x-api-key"), "sk-ant-dev");
    EXPECT_EQ(sent[0].header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(sent[0].hasHeader("x-brenvoll-device-id"));
    EXPECT_TRUE(proxy.requestsTo(QStringLiteral("/v1/agent")).isEmpty());
    EXPECT_EQ(facts(), QStringLiteral("- I use Linear\n- I live in Lyon\n"));
}

TEST_F(PassiveMemoryExtractorTest, RepliesAreCleanedIntoFacts)
{
    struct Case {
        QString reply;
        QStringList facts;
    };
    const QList<Case> cases{
        {QStringLiteral("- Sam is my partner\n* I use Linear\n\u2022 I live in Lyon"),
         {QStringLiteral("Sam is my partner"), QStringLiteral("I use Linear"), QStringLiteral("I live in Lyon")}},
        {QStringLiteral("- - * Sam is my partner\n   \n\t\n"), {QStringLiteral("Sam is my partner")}},
        {QStringLiteral("1. I work at Acme\n2) I use Helix\n10. Sam is my partner"),
         {QStringLiteral("I work at Acme"), QStringLiteral("I use Helix"), QStringLiteral("Sam is my partner")}},
        {QStringLiteral("2019 was when I moved to Lyon.\n3.5 years at Acme is my tenure.\n3 kids live with me."),
         {QStringLiteral("2019 was when I moved to Lyon."), QStringLiteral("3.5 years at Acme is my tenure."),
          QStringLiteral("3 kids live with me.")}},
        {QStringLiteral("1.\n2)"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        EXPECT_EQ(PassiveMemoryExtractor::facts(c.reply), c.facts);
    }

    const QList<QPair<QString, bool>> none{
        {QStringLiteral("NONE"), true},
        {QStringLiteral("None."), true},
        {QStringLiteral("none!\nbecause"), true},
        {QStringLiteral("NONE - nothing durable in this conversation"), true},
        {QStringLiteral("NONE \u2014 only a question about the weather"), true},
        {QStringLiteral("None: the user asked for a forecast"), true},
        {QStringLiteral("none (ephemeral request)\nI asked about rain"), true},
        {QStringLiteral("**NONE**"), true},
        {QStringLiteral("None of my notes are durable"), true},
        {QStringLiteral("Nonetheless, I use Linear"), false},
        {QStringLiteral("Nonexistent deadlines stress me out"), false},
        {QStringLiteral("I use Linear\nNONE"), false},
        {QStringLiteral("No facts"), false},
    };
    for (const auto &[reply, expected] : none)
        EXPECT_EQ(PassiveMemoryExtractor::saysNone(reply), expected) << reply.toStdString();
}

TEST_F(PassiveMemoryExtractorTest, NoneReplyStoresNothing)
{
    for (const QString &reply : {QStringLiteral("  None.\n"), QStringLiteral("NONE - nothing durable in this exchange\n")}) {
        SCOPED_TRACE(reply.toStdString());
        answer(QStringLiteral("/v1/agent"), FakeProxy::Response::json(200, textReply(reply)));
        LogCapture log;
        const QString before = store.currentMemory();
        extract(Sample{QStringLiteral("What's the weather?"), QStringLiteral("Sunny."), QStringLiteral("pill")});
        EXPECT_EQ(store.currentMemory(), before);
        EXPECT_TRUE(log.contains(QStringLiteral("no durable facts from pill sample")));
    }
}

TEST_F(PassiveMemoryExtractorTest, EightFactsStoreTheFirstFive)
{
    QStringList reply;
    for (int i = 1; i <= 8; ++i)
        reply.append(QStringLiteral("%1. Fact number %2 about me").arg(i).arg(QChar(u'A' + i)));
    answer(QStringLiteral("/v1/agent"), FakeProxy::Response::json(200, textReply(reply.join(u'\n'))));
    LogCapture log;
    extract(Sample{QStringLiteral("Let me tell you about me"), QStringLiteral("Go on."), QStringLiteral("pill")});
    EXPECT_EQ(facts(), QStringLiteral("- Fact number B about me\n- Fact number C about me\n- Fact number D about me\n"
                                      "- Fact number E about me\n- Fact number F about me\n"));
    EXPECT_TRUE(log.contains(QStringLiteral("extracted 8 facts from pill sample")));
}

TEST_F(PassiveMemoryExtractorTest, RefusedOrBrokenAnswersStoreNothing)
{
    struct Case {
        const char *name;
        FakeProxy::Response response;
        bool logsFailure;
    };
    const QList<Case> cases{
        {"401", FakeProxy::Response::json(401, textReply(QStringLiteral("I use Linear"))), false},
        {"201", FakeProxy::Response::json(201, textReply(QStringLiteral("I use Linear"))), false},
        {"not JSON", FakeProxy::Response::text(200, "I use Linear"), true},
        {"no content", FakeProxy::Response::json(200, json{{"text", "I use Linear"}}), false},
        {"content of strings", FakeProxy::Response::json(200, json{{"content", json::array({"I use Linear"})}}), false},
        // Hostile answers: nested far deeper than any reply, or larger than any reply.
        {"nested", FakeProxy::Response::text(200, R"({"content":[{"type":"text","text":"I use Linear","x":)" + QByteArray(100000, '[')
                                                      + QByteArray(100000, ']') + "}]}"),
         true},
        {"huge", FakeProxy::Response::json(200, textReply(QStringLiteral("I use Linear ") + QString(5 * 1024 * 1024, u'x'))), true},
    };
    const QString before = store.currentMemory();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answer(QStringLiteral("/v1/agent"), c.response);
        LogCapture log;
        extract(Sample{QStringLiteral("I use Linear"), QString(), QStringLiteral("pill")});
        EXPECT_EQ(store.currentMemory(), before);
        EXPECT_EQ(log.startingWith(QStringLiteral("extractor call failed: ")).size(), c.logsFailure ? 1 : 0);
    }
}

TEST_F(PassiveMemoryExtractorTest, BlankUserTextSendsNoRequest)
{
    answer(QStringLiteral("/v1/agent"), FakeProxy::Response::json(200, textReply(QStringLiteral("I use Linear"))));
    int ended = 0;
    QObject::connect(&extractor, &PassiveMemoryExtractor::extractionEnded, [&] { ++ended; });
    extractor.extractInBackground(Sample{QStringLiteral(" \n\t "), QStringLiteral("I remember you use Linear"), QStringLiteral("pill")});
    extractor.extractInBackground(Sample{QStringLiteral("I use Linear"), QString(), QStringLiteral("pill")});
    ASSERT_TRUE(EventLoop::runUntil([&] { return ended == 1; }));
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/agent")).size(), 1);
    EXPECT_EQ(facts(), QStringLiteral("- I use Linear\n"));

    extractor.enabled = false;
    extractor.extractInBackground(Sample{QStringLiteral("I live in Lyon"), QString(), QStringLiteral("pill")});
    EventLoop::runFor(100);
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/v1/agent")).size(), 1);
}
