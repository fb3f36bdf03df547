// The AssemblyAI real-time provider against a local token endpoint and a scripted local
// WebSocket server.
#include "app/cloud/Endpoints.h"
#include "app/cloud/NetworkError.h"
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/FakeRealtimeServer.h"
#include "support/LogCapture.h"
#include "support/TranscriptRecorder.h"
#include "voice/providers/AssemblyAIStreamingTranscriptionProvider.h"

#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;
using Provider = AssemblyAIStreamingTranscriptionProvider;
using ProviderError = AssemblyAIStreamingTranscriptionProviderError;

namespace {
// The tests look for this exact value in the WebSocket query and, line by line, in the captured
// logs, so it has to be distinctive enough never to occur in a log line by chance.
const QString kToken = QStringLiteral("tok-SECRET-0123456789-abcdefghij");
const QString kForceEndpoint = QStringLiteral("{\"type\":\"ForceEndpoint\"}");
const QString kTerminate = QStringLiteral("{\"type\":\"Terminate\"}");

// Builds a server "Turn" message. An absent order and false flags leave their keys out altogether
// instead of sending null or false, so the tests also cover how the session reads a message that
// lacks those fields.
QString turn(const QString &transcript, std::optional<int> order, bool endOfTurn, bool formatted)
{
    nlohmann::json message = {{"type", "Turn"}, {"transcript", transcript.toStdString()}};
    if (order)
        message["turn_order"] = *order;
    if (endOfTurn)
        message["end_of_turn"] = true;
    if (formatted)
        message["turn_is_formatted"] = true;
    return QString::fromStdString(message.dump());
}

// 1024 interleaved stereo frames at 48 kHz, about 21 ms. The session has to mix them down and
// resample them: 1024 × 16000 / 48000 gives roughly 341 mono samples, which is where the frame
// size limit in the streaming test comes from.
AudioBufferPtr micBuffer()
{
    auto buffer = std::make_shared<AudioBuffer>();
    buffer->format = {48000, 2};
    for (int i = 0; i < 1024; ++i) {
        const float value = float(0.3 * std::sin(i * 0.05));
        buffer->samples.insert(buffer->samples.end(), {value, value});
    }
    return buffer;
}
} // namespace

class AssemblyAI : public testing::Test
{
protected:
    void SetUp() override
    {
        proxy.transcribeToken = kToken;
        proxy.installContract();
    }

    Provider::Options options()
    {
        Provider::Options o;
        o.tokenUrl = proxy.url(QStringLiteral("/transcribe-token"));
        o.realtimeUrl = server.url();
        // The lambda is itself a coroutine, and captures would live in the closure object, not in
        // the coroutine frame. It captures nothing, so nothing can dangle if the closure goes away
        // while the task is suspended.
        o.accessToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("access-1"); };
        o.openTimeout = 20s;
        o.finalTranscriptDeadline = 1400ms;
        return o;
    }

    // Runs the event loop until the start has finished and lets its exception through, which the
    // failure tests catch. The provider is a local, so the returned session has to work after its
    // provider is gone. The 30 s limit lies above the 20 s open timeout of options(), so the
    // provider's own timeout comes first.
    RerozStreamingTranscriptionSessionPtr start(Provider::Options o, QStringList keyterms = {})
    {
        Provider provider(std::move(o));
        return EventLoop::await(provider.startStreamingSession(keyterms, TranscriptRecorder::onUpdate(recorder),
                                                               TranscriptRecorder::onFinal(recorder),
                                                               TranscriptRecorder::onError(recorder)),
                                30000);
    }

    // Keeps the event loop turning until the condition holds and returns false after 15 s. A test
    // that must rule out the final transcript deadline therefore sets that deadline well above 15
    // s.
    bool waitFor(const std::function<bool()> &condition) { return EventLoop::runUntil(condition, 15000); }
    bool serverGot(const QString &text)
    {
        // last() is tested first because there may be no connection yet. contains() on the list
        // compares whole messages, so a text that merely includes the wanted one does not count.
        return waitFor([&] { return server.last() && server.last()->texts.contains(text); });
    }

    FakeProxy proxy;
    FakeRealtimeServer server;
    // Tests that loop over cases put a fresh recorder here before calling start(), which hands the
    // current one to the callbacks. That way each case counts its updates, finals and errors from
    // zero.
    std::shared_ptr<TranscriptRecorder> recorder = std::make_shared<TranscriptRecorder>();
};

TEST_F(AssemblyAI, WebsocketUrlCarriesFormatKeytermsAndTokenLast)
{
    const QUrl base(QStringLiteral("wss://realtime.example/v3/ws"));
    // One term needs trimming, two are blank and must vanish, and the last holds characters with a
    // meaning of their own in a query (+, &, =). Unless they are percent-encoded, that term would
    // split into extra items or lose its plus signs.
    const QUrl url = AssemblyAIStreamingTranscriptionSession::makeWebsocketURL(
        base, kToken, {QStringLiteral("  Codex "), QString(), QStringLiteral("\n"), QStringLiteral("C++ & co=1")});
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // An assertion and not an expectation, because the lines below index into the list and would
    // run past its end if an item were missing.
    ASSERT_EQ(items.size(), 6);
    const QStringList names = {QStringLiteral("sample_rate"), QStringLiteral("encoding"), QStringLiteral("format_turns"),
                               QStringLiteral("speech_model"), QStringLiteral("keyterms_prompt"), QStringLiteral("token")};
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(items[i].first, names[i]);
    EXPECT_EQ(items[0].second, QStringLiteral("16000"));
    EXPECT_EQ(items[1].second, QStringLiteral("pcm_s16le"));
    EXPECT_EQ(items[2].second, QStringLiteral("true"));
    EXPECT_EQ(items[3].second, QStringLiteral("u3-rt-pro"));
    // All key terms travel as one JSON array in a single item, in their original order, not as one
    // item per term.
    EXPECT_EQ(items[4].second, QStringLiteral("[\"Codex\",\"C++ & co=1\"]"));
    EXPECT_EQ(items[5].second, kToken);
    EXPECT_EQ(url.path(), QStringLiteral("/v3/ws"));

    // Blank terms only: no key-terms item at all.
    const QUrl bare = AssemblyAIStreamingTranscriptionSession::makeWebsocketURL(base, kToken, {QStringLiteral(" ")});
    EXPECT_FALSE(QUrlQuery(bare).hasQueryItem(QStringLiteral("keyterms_prompt")));
    // Leaving out the key terms must not disturb the order: the token still closes the query.
    EXPECT_EQ(QUrlQuery(bare).queryItems().last().first, QStringLiteral("token"));

    try {
        AssemblyAIStreamingTranscriptionSession::makeWebsocketURL(QUrl(QStringLiteral("wss:///v3/ws")), kToken, {});
        // This URL parses but has an empty host. An exception of another type would not be caught
        // here and would fail the test as well, so both the type and the text are pinned.
        FAIL() << "an URL without host was accepted";
    } catch (const ProviderError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("AssemblyAI websocket URL is invalid."));
    }
}

TEST_F(AssemblyAI, StreamsAudioFoldsTurnsAndFinishesOnTheForcedEndOfTurn)
{
    // Created before start(), because the token fetch that is checked below logs during the start.
    LogCapture log;
    server.onText = [](QWebSocket *socket, const QString &text) {
        // The forced end of turn carries order 1. By then the unfinished "next" has taken that
        // number, so "World." must replace it and not be added after it.
        if (text == kForceEndpoint)
            socket->sendTextMessage(turn(QStringLiteral("World."), 1, true, true));
    };
    RerozStreamingTranscriptionSessionPtr session = start(options(), {QStringLiteral("Codex")});
    ASSERT_TRUE(session);
    EXPECT_DOUBLE_EQ(session->finalTranscriptFallbackDelaySeconds(), 2.8);

    // The token request says who asks; the token itself is never written down.
    const QList<FakeProxy::Request> tokenRequests = proxy.requestsTo(QStringLiteral("/transcribe-token"));
    ASSERT_EQ(tokenRequests.size(), 1);
    EXPECT_EQ(tokenRequests[0].method, "POST");
    EXPECT_TRUE(tokenRequests[0].body.isEmpty());
    EXPECT_EQ(tokenRequests[0].header("authorization"), "Bearer access-1");
    EXPECT_EQ(tokenRequests[0].header("x-brenvoll-device-id"), Endpoints::deviceId().toUtf8());
    // The log line gives only the length of the token, enough to tell an empty or cut-off token
    // from a whole one without revealing it.
    EXPECT_TRUE(log.contains(QStringLiteral("🎙️ AssemblyAI: fetched temporary token (%1 characters)").arg(kToken.size())));

    ASSERT_TRUE(server.last());
    EXPECT_EQ(QUrlQuery(server.last()->requestUrl).queryItemValue(QStringLiteral("token")), kToken);
    // The token goes in the query alone. The access token that authorises the request to the token
    // endpoint must not reach the WebSocket server.
    EXPECT_FALSE(server.last()->headers.contains("authorization"));

    session->appendAudioBuffer(micBuffer());
    session->appendAudioBuffer(micBuffer());
    // Each buffer must arrive as one binary frame of its own, so two appended buffers give two
    // frames.
    ASSERT_TRUE(waitFor([&] { return server.last()->binaries.size() == 2; }));
    for (const QByteArray &frame : server.last()->binaries) {
        EXPECT_GT(frame.size(), 0);
        // Samples are 16 bits wide, so an odd byte count would mean that a sample was cut in half.
        EXPECT_EQ(frame.size() % 2, 0);
        // The limit is in samples times two bytes. About 341 samples are expected per buffer, so
        // 374 leaves the resampler a little room but would catch audio sent at 48 kHz (1024
        // samples) or still in stereo.
        EXPECT_LE(frame.size(), 374 * 2);
    }

    server.send(turn(QStringLiteral("hello"), 0, false, false));
    // Each message is awaited before the next one goes out, so a failure points to the message
    // that caused it.
    ASSERT_TRUE(waitFor([&] { return recorder->updatesNow().size() == 1; }));
    // Has the same order as "hello", so it replaces that text instead of extending it, and its
    // surrounding spaces are trimmed.
    server.send(turn(QStringLiteral(" Hello. "), 0, true, true));
    ASSERT_TRUE(waitFor([&] { return recorder->updatesNow().size() == 2; }));
    // A binary frame holding UTF-8 JSON counts; bytes that are not UTF-8 are skipped.
    server.sendBinary(QByteArray("\xff\xfe\xfd"));
    // Turn 0 is finished and this message names no order, so it opens turn 1 as the active turn.
    // The invalid bytes sent just before must produce neither an update nor an error, hence three
    // updates and not four.
    server.sendBinary(turn(QStringLiteral("next"), std::nullopt, false, false).toUtf8());
    ASSERT_TRUE(waitFor([&] { return recorder->updatesNow().size() == 3; }));
    EXPECT_EQ(recorder->updatesNow(), (QStringList{QStringLiteral("hello"), QStringLiteral("Hello."), QStringLiteral("Hello. next")}));

    session->requestFinalTranscript();
    ASSERT_TRUE(waitFor([&] { return !recorder->finalsNow().isEmpty(); }));
    EXPECT_EQ(recorder->finalsNow(), QStringList{QStringLiteral("Hello. World.")});
    ASSERT_TRUE(serverGot(kTerminate));
    const QStringList texts = server.last()->texts;
    // The lists are compared whole: exactly one request for the end of the turn, then one
    // Terminate, and no other text message during the session.
    EXPECT_EQ(texts, (QStringList{kForceEndpoint, kTerminate}));
    EXPECT_TRUE(recorder->errorsNow().isEmpty());
    // The connection URL contains the token, so logging that URL anywhere during the session would
    // fail here too.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
}

TEST_F(AssemblyAI, TurnBookkeeping)
{
    struct Case {
        const char *name;
        QStringList messages;
        QString composed;
    };
    // In the first case "alpha" fills turn 0, "beta" gets turn 1, and "beta!", again without an
    // order, ends turn 1 instead of opening turn 2. In the last case turn 2 arrives before turn 0,
    // yet the text is composed by order and not by arrival, with the trimmed active turn at the
    // end.
    const QList<Case> cases = {
        {"unfinished turn without order takes the next free one, then finishes in place",
         {turn(QStringLiteral("alpha"), 0, true, true), turn(QStringLiteral("beta"), std::nullopt, false, false),
          turn(QStringLiteral("beta!"), std::nullopt, true, false)},
         QStringLiteral("alpha beta!")},
        {"formatted text replaces the unformatted end of the same turn",
         {turn(QStringLiteral("hello world"), 0, true, false), turn(QStringLiteral("Hello, world."), 0, true, true)},
         QStringLiteral("Hello, world.")},
        {"unformatted text never replaces a formatted one",
         {turn(QStringLiteral("Hello, world."), 0, true, true), turn(QStringLiteral("hello world"), 0, true, false)},
         QStringLiteral("Hello, world.")},
        {"stored turns in order, the active one last",
         {turn(QStringLiteral("two"), 2, true, true), turn(QStringLiteral("zero"), 0, true, true),
          turn(QStringLiteral("  three "), 3, false, false)},
         QStringLiteral("zero two three")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder = std::make_shared<TranscriptRecorder>();
        RerozStreamingTranscriptionSessionPtr session = start(options());
        for (const QString &message : c.messages)
            server.send(message);
        // Every turn message causes an update, even one that changes nothing. In the third case
        // the ignored unformatted text still reports "Hello, world." a second time, so counting
        // updates shows when all messages have been handled.
        ASSERT_TRUE(waitFor([&] { return recorder->updatesNow().size() == c.messages.size(); }));
        EXPECT_EQ(recorder->updatesNow().last(), c.composed);
        session->cancel();
    }
}

// The server has no text handler here, so the forced end of turn stays unanswered and only the
// 1400 ms deadline can end the wait.
TEST_F(AssemblyAI, WithNoSpeechTheDeadlineGivesAnEmptyFinalThenTerminate)
{
    RerozStreamingTranscriptionSessionPtr session = start(options());
    session->requestFinalTranscript();
    ASSERT_TRUE(waitFor([&] { return !recorder->finalsNow().isEmpty(); }));
    // One final that is empty, not an empty list: the caller must be told that nothing was heard,
    // or it would go on waiting.
    EXPECT_EQ(recorder->finalsNow(), QStringList{QString()});
    ASSERT_TRUE(serverGot(kTerminate));
    EXPECT_EQ(server.last()->texts, (QStringList{kForceEndpoint, kTerminate}));
}

TEST_F(AssemblyAI, AFinishedTurnAfterTheRequestWinsOverTheDeadline)
{
    server.onText = [](QWebSocket *socket, const QString &text) {
        // The socket is the timer's context object, so the delayed answer is dropped if the socket
        // is destroyed within those 500 ms.
        if (text == kForceEndpoint)
            QTimer::singleShot(500, socket, [socket] { socket->sendTextMessage(turn(QStringLiteral("Done."), 0, true, true)); });
    };
    Provider::Options o = options();
    o.finalTranscriptDeadline = 4000ms; // well after the turn, even on a slow machine
    RerozStreamingTranscriptionSessionPtr session = start(o);
    session->requestFinalTranscript();
    ASSERT_TRUE(waitFor([&] { return !recorder->finalsNow().isEmpty(); }));
    EXPECT_EQ(recorder->finalsNow(), QStringList{QStringLiteral("Done.")});
    EventLoop::runFor(5000); // the cancelled deadline would have fired by now
    EXPECT_EQ(recorder->finalsNow().size(), 1);
    // Neither the turn nor the expired deadline may send a second Terminate.
    EXPECT_EQ(server.last()->texts.count(kTerminate), 1);
}

TEST_F(AssemblyAI, TerminationFinishesOnlyAnAwaitedTranscript)
{
    Provider::Options o = options();
    // Far longer than the 15 s waits, so a final transcript in this test can only come from the
    // termination message.
    o.finalTranscriptDeadline = 60s;
    RerozStreamingTranscriptionSessionPtr session = start(o);
    server.send(turn(QStringLiteral("so far"), 0, false, false));
    server.send(QStringLiteral("{\"type\":\"Termination\"}"));
    server.send(turn(QStringLiteral("so far so good"), 0, false, false));
    // Messages arrive in order, so the second update proves that the termination between the two
    // turns has been handled. It ended nothing, because no final had been requested, and the
    // session went on taking turns.
    ASSERT_TRUE(waitFor([&] { return recorder->updatesNow().size() == 2; }));
    EXPECT_TRUE(recorder->finalsNow().isEmpty());

    session->requestFinalTranscript();
    // Seeing the forced end of turn on the server ensures that the request has taken effect before
    // the next termination is sent.
    ASSERT_TRUE(serverGot(kForceEndpoint));
    // Lower case this time, unlike the message above: the type is compared without regard to case.
    server.send(QStringLiteral("{\"type\":\"termination\"}"));
    ASSERT_TRUE(waitFor([&] { return !recorder->finalsNow().isEmpty(); }));
    EXPECT_EQ(recorder->finalsNow(), QStringList{QStringLiteral("so far so good")});
}

TEST_F(AssemblyAI, ServerErrorsAndUndecodableMessagesReachOnError)
{
    struct Case {
        QString message;
        QString expected; // empty: any decoding error
    };
    // "error" is preferred to "message", and a fixed text stands in when both are missing. The
    // last three cases fail at different stages: text that is no JSON, an object without a type,
    // and a turn whose order is a string.
    const QList<Case> cases = {
        {QStringLiteral("{\"type\":\"ERROR\"}"), QStringLiteral("AssemblyAI returned an error.")},
        {QStringLiteral("{\"type\":\"error\",\"message\":\"quota\"}"), QStringLiteral("quota")},
        {QStringLiteral("{\"type\":\"Error\",\"error\":\"bad audio\",\"message\":\"quota\"}"), QStringLiteral("bad audio")},
        {QStringLiteral("not json"), QString()},
        {QStringLiteral("{\"kind\":\"turn\"}"), QString()},
        {QStringLiteral("{\"type\":\"Turn\",\"turn_order\":\"one\"}"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        recorder = std::make_shared<TranscriptRecorder>();
        RerozStreamingTranscriptionSessionPtr session = start(options());
        server.send(QStringLiteral("{\"type\":\"SpeechStarted\"}")); // unknown types are ignored
        server.send(c.message);
        ASSERT_TRUE(waitFor([&] { return !recorder->errorsNow().isEmpty(); }));
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(recorder->errorsNow().first(), c.expected);
            // The inner catch swallows a ProviderError only. Any other type escapes the block and
            // fails the expectation, so this checks the type of the reported exception.
            EXPECT_NO_THROW({
                try {
                    std::rethrow_exception(recorder->firstError());
                } catch (const ProviderError &) {
                }
            });
        } else {
            EXPECT_THROW(std::rethrow_exception(recorder->firstError()), MessageDecodingError);
        }
        session->cancel();
    }
}

TEST_F(AssemblyAI, ALostConnectionWhileAwaitingTheFinalKeepsTextButReportsNothingHeard)
{
    Provider::Options o = options();
    // Keeps the deadline out of the way, so only the lost connection can end the wait.
    o.finalTranscriptDeadline = 60s;
    for (const bool withText : {true, false}) {
        SCOPED_TRACE(withText ? "with text" : "blank");
        LogCapture log;
        recorder = std::make_shared<TranscriptRecorder>();
        RerozStreamingTranscriptionSessionPtr session = start(o);
        // No wait for the update is needed. The turn goes out on the same connection before the
        // close, so the session receives it first.
        server.send(turn(withText ? QStringLiteral("partial words") : QStringLiteral("   "), 0, false, false));
        session->requestFinalTranscript();
        ASSERT_TRUE(serverGot(kForceEndpoint));
        server.closeLast();
        if (withText) {
            ASSERT_TRUE(waitFor([&] { return !recorder->finalsNow().isEmpty(); }));
            EXPECT_EQ(recorder->finalsNow(), QStringList{QStringLiteral("partial words")});
            EXPECT_FALSE(log.startingWith(QStringLiteral("[AssemblyAI] ⚠️ WebSocket error during active session, delivering partial transcript as fallback: ")).isEmpty());
        } else {
            // Blank text counts as nothing heard, so the connection error itself is passed on and
            // no empty final hides it.
            ASSERT_TRUE(waitFor([&] { return !recorder->errorsNow().isEmpty(); }));
            EXPECT_TRUE(recorder->finalsNow().isEmpty());
            EXPECT_THROW(std::rethrow_exception(recorder->firstError()), WebSocketError);
            EXPECT_FALSE(log.startingWith(QStringLiteral("[AssemblyAI] ❌ Session failed with error: ")).isEmpty());
        }
    }
}

TEST_F(AssemblyAI, StartFailsWhenTheServerRefusesOrNeverBegins)
{
    LogCapture log;
    // Replaces the server's opening message, so the session gets a refusal where it expects
    // "begin".
    server.greeting = QStringLiteral("{\"type\":\"error\",\"error\":\"invalid token\"}");
    try {
        start(options());
        FAIL() << "started without begin";
    } catch (const ProviderError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("invalid token"));
    }
    // The same failure is reported twice, thrown out of start() and passed to onError. The
    // callback may come after the exception, hence the wait.
    ASSERT_TRUE(waitFor([&] { return !recorder->errorsNow().isEmpty(); }));
    EXPECT_EQ(recorder->errorsNow().first(), QStringLiteral("invalid token"));

    // Silence after the handshake: the open time limit ends the wait instead of hanging.
    server.greeting.clear();
    Provider::Options o = options();
    o.openTimeout = 1s;
    EXPECT_THROW(start(o), ProviderError);

    // No server at all.
    Provider::Options nowhere = options();
    // The token endpoint still answers, so the start gets as far as the connection. The refused
    // port then shows up as a WebSocketError, not as the provider's own error type as in the two
    // cases above.
    nowhere.realtimeUrl = QUrl(QStringLiteral("ws://127.0.0.1:1/v3/ws"));
    EXPECT_THROW(start(nowhere), WebSocketError);

    // Failures are reported without the token or the URL that carries it.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
}

TEST_F(AssemblyAI, ABeginHandledBeforeTheWaitIsRegisteredStillOpens)
{
    Provider::Options o = options();
    // Far beyond the test's own limit: a wait that missed the early "begin" fails the test.
    o.openTimeout = 600s;
    bool waited = false;
    // The hook runs just before the start begins to wait, and turns the event loop until "begin"
    // has been handled. This forces the order that is otherwise a matter of luck: the signal comes
    // first, the wait second.
    o.beforeAwaitingBegin = [&waited](AssemblyAIStreamingTranscriptionSession &session) {
        waited = EventLoop::runUntil([&] { return session.hasResolvedReadyContinuation(); }, 15000);
    };
    RerozStreamingTranscriptionSessionPtr session = start(o);
    // Shows that the hook ran and that "begin" really came early. Without this check the test
    // could pass on the ordinary order of events.
    EXPECT_TRUE(waited);
    EXPECT_TRUE(session);
}

TEST_F(AssemblyAI, TokenFailures)
{
    struct Case {
        FakeProxy::Response response;
        QString message;
    };
    // An HTTP failure quotes the response body, or "unknown" when the body is not UTF-8. A 200
    // answer has to be JSON with a string token: a number is refused and not converted.
    const QList<Case> cases = {
        {FakeProxy::Response::text(503, "upstream down"), QStringLiteral("Failed to fetch AssemblyAI token (HTTP 503): upstream down")},
        {FakeProxy::Response::text(401, "\xff\xfe"), QStringLiteral("Failed to fetch AssemblyAI token (HTTP 401): unknown")},
        {FakeProxy::Response::json(200, {{"token", 5}}), QStringLiteral("Invalid token response from proxy.")},
        {FakeProxy::Response::text(200, "token=abc"), QStringLiteral("Invalid token response from proxy.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Replaces the route that SetUp installed. The case is captured by value because the proxy
        // keeps the handler beyond this test body, where the list of cases no longer exists.
        proxy.route("POST", QStringLiteral("/transcribe-token"), [c](const FakeProxy::Request &) { return c.response; });
        try {
            start(options());
            FAIL() << "started without a token";
        } catch (const ProviderError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // A failed token fetch must end the start before any WebSocket is opened.
    EXPECT_TRUE(server.connections.isEmpty());

    Provider::Options unreachable = options();
    unreachable.tokenUrl = QUrl(QStringLiteral("http://127.0.0.1:1/transcribe-token"));
    // A request that never gets an HTTP answer keeps its network error type, unlike the answers
    // above, which become provider errors.
    EXPECT_THROW(start(unreachable), NetworkError);
}

TEST_F(AssemblyAI, CancelSendsTerminateBeforeClosing)
{
    RerozStreamingTranscriptionSessionPtr session = start(options());
    session->appendAudioBuffer(micBuffer());
    ASSERT_TRUE(waitFor([&] { return server.last()->binaries.size() == 1; }));
    session->cancel();
    // Dropping the test's reference straight after cancel() must not cut off the Terminate that is
    // still on its way out.
    session.reset();
    ASSERT_TRUE(waitFor([&] { return server.last()->closed; }));
    const QStringList order = server.last()->order;
    // Audio, Terminate and close make three entries. The assertion also protects the index size()
    // - 2 below.
    ASSERT_GE(order.size(), 3) << order.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(order[order.size() - 2], QStringLiteral("text:") + kTerminate);
    EXPECT_EQ(order.last(), QStringLiteral("closed"));
    // Gives late callbacks time to arrive: a close that the caller asked for is neither an error
    // nor a final.
    EventLoop::runFor(300);
    EXPECT_TRUE(recorder->errorsNow().isEmpty());
    EXPECT_TRUE(recorder->finalsNow().isEmpty());
}
