// The companion's own voice turn end to end: Control+Option held and released, the scripted
// transcript, every screen captured, the question answered by a local server, the reply spoken
// and pointed at; then the reply parser, the history, failures and the transient overlay.
#include "companion/CompanionManager.h"
#include "companion/voice/ElevenLabsTTSClient.h"
#include "companion/voice/RerozDictationManager.h"
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeAudioClipPlayer.h"
#include "support/FakeCompanionOverlay.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeProxy.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeTranscriptionProvider.h"
#include "support/LogCapture.h"
#include "voice/providers/AssemblyAIStreamingTranscriptionProvider.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

using Response = FakeProxy::Response;
using Parse = CompanionManager::PointingParseResult;

CompanionScreenCapture capture(QString label, bool cursor, QRectF frame, QSize shot)
{
    return {QByteArray("\xff\xd8jpeg"), std::move(label), cursor, int(frame.width()), int(frame.height()), frame,
            shot.width(), shot.height()};
}

struct VoiceTurn : testing::Test {
    FakeProxy proxy;
    FakeKeyEventSource keys;
    FakeAccessibilityTrust trust;
    FakeScreenGrabber grabber;
    FakeAudioClipPlayers players;
    FakeTranscriptionProvider *provider = nullptr;
    std::shared_ptr<FakeDictationAudioInput::State> audio = std::make_shared<FakeDictationAudioInput::State>();
    std::shared_ptr<QStringList> overlayCalls = std::make_shared<QStringList>();
    QList<CompanionScreenCapture> screens{capture(QStringLiteral("screen 1 of 2 — cursor is on this screen (primary focus)"),
                                                  true, {0, 0, 1440, 900}, {1280, 800}),
                                          capture(QStringLiteral("screen 2 of 2 — secondary screen"), false,
                                                  {1440, 0, 1920, 1080}, {1280, 720})};
    std::optional<ScreenGrabber::GrabError> captureError;
    QString reply = QStringLiteral("click save up top. [POINT:640,400:save button]");
    int chatStatus = 200;
    bool urlsFromEnvironment = false;
    std::unique_ptr<CompanionManager> companion;
    QList<CompanionVoiceState> states;

    void SetUp() override
    {
        for (const QString &key : {CompanionManager::cursorEnabledKey, CompanionManager::completedOnboardingKey,
                                   CompanionManager::screenContentKey, CompanionManager::selectedModelKey})
            UserDefaults::standard().remove(key);
        proxy.route("POST", QStringLiteral("/chat"), [this](const FakeProxy::Request &) {
            return chatStatus == 200 ? Response::sse(FakeProxy::anthropicEvents({reply}))
                                     : Response::text(chatStatus, "the model is away");
        });
        proxy.route("POST", QStringLiteral("/tts"),
                    [](const FakeProxy::Request &) {
                        Response audio = Response::text(200, QByteArray(2048, 'm'));
                        audio.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("audio/mpeg"))};
                        return audio;
                    });
        trust.trusted = true;
    }

    void make()
    {
        CompanionServices services;
        services.keys = &keys;
        services.accessibility = &trust;
        services.screenGrabber = &grabber;
        services.makeProvider = [this] {
            auto fake = std::make_unique<FakeTranscriptionProvider>();
            fake->finalOnRequest = QStringLiteral("where do i save this");
            provider = fake.get();
            return fake;
        };
        services.makeAudioInput = FakeDictationAudioInput::factory(audio);
        services.makePlayer = players.factory();
        services.makeOverlay = [this] { return std::make_unique<FakeCompanionOverlay>(overlayCalls); };
        services.captureScreens = [this]() -> QCoro::Task<QList<CompanionScreenCapture>> {
            if (captureError)
                throw *captureError;
            QList<CompanionScreenCapture> copy = screens;
            co_return copy;
        };
        if (!urlsFromEnvironment) {
            services.chatURL = proxy.url(QStringLiteral("/chat")).toString();
            services.ttsURL = proxy.url(QStringLiteral("/tts")).toString();
        }
        companion = std::make_unique<CompanionManager>(std::move(services));
        QObject::connect(companion.get(), &CompanionManager::voiceStateChanged,
                         [this] { states << companion->voiceState(); });
    }

    void chord(bool held)
    {
        const quint64 flags = held ? KeyCodes::controlFlag | KeyCodes::optionFlag : 0;
        keys.send({KeyEvent::Kind::FlagsChanged, KeyCodes::leftOption, flags, 0});
    }
    bool spoken() const { return !players.played.isEmpty(); }
    // Starts the companion and holds the chord for one turn that the model refuses.
    void failOneTurn()
    {
        chatStatus = 503;
        make();
        companion->start();
        chord(true);
        ASSERT_TRUE(EventLoop::runUntil([&] { return audio->running; }));
        chord(false);
        ASSERT_TRUE(EventLoop::runUntil([&] { return !companion->voiceTurnError().isEmpty(); }));
    }
};

// Every call of the voice turn goes where BRENVOLL_WORKER_URL says, and a failed turn tells the
// user why instead of only logging it; the next hold clears it.
TEST_F(VoiceTurn, TheWorkerUrlMovesTheTurnAndAFailureIsShown)
{
    qputenv("BRENVOLL_WORKER_URL", proxy.url().toString().toUtf8());
    urlsFromEnvironment = true;
    ASSERT_NO_FATAL_FAILURE(failOneTurn());
    EXPECT_TRUE(companion->voiceTurnError().startsWith(QStringLiteral("Couldn't get an answer: "))) << companion->voiceTurnError().toStdString();
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/chat")).size(), 1);
    EXPECT_EQ(companion->voiceState(), CompanionVoiceState::Idle);

    chatStatus = 200;
    chord(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return audio->running; }));
    EXPECT_TRUE(companion->voiceTurnError().isEmpty());
    chord(false);
    EXPECT_TRUE(EventLoop::runUntil([&] { return spoken(); }));
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/tts")).size(), 1);
    EXPECT_EQ(AssemblyAIStreamingTranscriptionProvider::defaultTokenUrl(), proxy.url(QStringLiteral("/transcribe-token")));
    qunsetenv("BRENVOLL_WORKER_URL");
}

TEST_F(VoiceTurn, AHeldChordIsTranscribedAnsweredSpokenAndPointedAt)
{
    make();
    companion->start();
    LogCapture log;
    chord(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return audio->running; }));
    EXPECT_EQ(companion->voiceState(), CompanionVoiceState::Listening);
    FakeDictationAudioInput::feed(*audio, 0.05f);
    ASSERT_TRUE(EventLoop::runUntil([&] { return companion->currentAudioPowerLevel() > 0.5; }));
    chord(false);
    ASSERT_TRUE(EventLoop::runUntil([&] { return spoken(); }));
    ASSERT_TRUE(EventLoop::runUntil([&] { return companion->voiceState() == CompanionVoiceState::Idle; }));

    EXPECT_EQ(companion->lastTranscript(), QStringLiteral("where do i save this"));
    EXPECT_TRUE(log.contains(QStringLiteral("🗣️ Companion received transcript: where do i save this")));
    const nlohmann::json body = proxy.requestsTo(QStringLiteral("/chat")).first().json();
    EXPECT_EQ(body["system"], CompanionManager::voiceTurnSystemPrompt().toStdString());
    EXPECT_EQ(body["model"], "claude-sonnet-4-6");
    const nlohmann::json blocks = body["messages"].back()["content"];
    EXPECT_EQ(blocks[1]["text"],
              "screen 1 of 2 — cursor is on this screen (primary focus) (image dimensions: 1280x800 pixels)");
    EXPECT_EQ(blocks[3]["text"], "screen 2 of 2 — secondary screen (image dimensions: 1280x720 pixels)");
    EXPECT_EQ(blocks[4]["text"], "where do i save this");

    EXPECT_EQ(companion->detectedElementScreenLocation(), QPointF(720, 450));
    EXPECT_EQ(companion->detectedElementDisplayFrame(), QRectF(0, 0, 1440, 900));
    EXPECT_FALSE(companion->detectedElementBubbleText());
    EXPECT_EQ(proxy.requestsTo(QStringLiteral("/tts")).first().json()["text"], "click save up top.");
    ASSERT_EQ(companion->conversationHistory().size(), 1);
    EXPECT_EQ(companion->conversationHistory().first().assistantResponse, QStringLiteral("click save up top."));
    EXPECT_TRUE(log.contains(QStringLiteral("🎯 Element pointing: (640, 400) → \"save button\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("🧠 Conversation history: 1 exchanges")));
    EXPECT_TRUE(states.contains(CompanionVoiceState::Listening));
    EXPECT_TRUE(states.contains(CompanionVoiceState::Processing));
    EXPECT_TRUE(states.contains(CompanionVoiceState::Responding));
}

TEST_F(VoiceTurn, ATagNamingTheSecondScreenPointsThere)
{
    reply = QStringLiteral("over on your other monitor. [POINT:400,300:terminal:screen2]");
    make();
    companion->sendTranscriptToClaudeWithScreenshot(QStringLiteral("where is the terminal"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return spoken(); }));
    // 1920 / 1280 × 400 = 600 and 1080 / 720 × 300 = 450 from the second display's origin.
    EXPECT_EQ(companion->detectedElementScreenLocation(), QPointF(2040, 450));
    EXPECT_EQ(companion->detectedElementDisplayFrame(), QRectF(1440, 0, 1920, 1080));
}

TEST_F(VoiceTurn, TheEleventhTurnDropsTheOldestExchange)
{
    reply = QStringLiteral("sure. [POINT:none]");
    make();
    for (int turn = 1; turn <= 11; ++turn) {
        players.played.clear();
        companion->sendTranscriptToClaudeWithScreenshot(QStringLiteral("question %1").arg(turn));
        ASSERT_TRUE(EventLoop::runUntil([&] { return spoken(); }));
    }
    const auto history = companion->conversationHistory();
    ASSERT_EQ(history.size(), 10);
    EXPECT_EQ(history.first().userPlaceholder, QStringLiteral("question 2"));
    const nlohmann::json last = proxy.requestsTo(QStringLiteral("/chat")).last().json()["messages"];
    EXPECT_EQ(last.size(), 21u);
}

TEST_F(VoiceTurn, FailuresEndTheTurnIdle)
{
    make();
    {
        captureError = ScreenGrabber::GrabError(true, QStringLiteral("screen recording refused"));
        LogCapture log;
        companion->sendTranscriptToClaudeWithScreenshot(QStringLiteral("hi"));
        ASSERT_TRUE(EventLoop::runUntil(
            [&] { return log.contains(QStringLiteral("⚠️ Companion response error: screen recording refused")); }));
        EXPECT_EQ(companion->voiceState(), CompanionVoiceState::Idle);
        captureError.reset();
    }
    {
        proxy.route("POST", QStringLiteral("/chat"),
                    [](const FakeProxy::Request &) { return Response::text(500, "upstream down"); });
        LogCapture log;
        companion->sendTranscriptToClaudeWithScreenshot(QStringLiteral("hi"));
        ASSERT_TRUE(EventLoop::runUntil([&] {
            return log.contains(QStringLiteral("⚠️ Companion response error: API Error (500): upstream down"));
        }));
        EXPECT_EQ(companion->voiceState(), CompanionVoiceState::Idle);
        EXPECT_TRUE(companion->conversationHistory().isEmpty());
    }
    {
        proxy.route("POST", QStringLiteral("/chat"), [](const FakeProxy::Request &) {
            return Response::sse(FakeProxy::anthropicEvents({QStringLiteral("look here [POINT:10,10]")}));
        });
        proxy.route("POST", QStringLiteral("/tts"),
                    [](const FakeProxy::Request &) { return Response::text(401, ""); });
        LogCapture log;
        companion->sendTranscriptToClaudeWithScreenshot(QStringLiteral("hi"));
        ASSERT_TRUE(EventLoop::runUntil([&] {
            return log.contains(QStringLiteral("⚠️ ElevenLabs TTS error: TTS API error (401): "));
        }));
        // The pointing and the history of this turn stay.
        EXPECT_TRUE(companion->detectedElementScreenLocation());
        EXPECT_EQ(companion->conversationHistory().size(), 1);
        EXPECT_EQ(companion->voiceState(), CompanionVoiceState::Idle);
    }
}

TEST_F(VoiceTurn, ANewPressSilencesTheAnswerAndListensAgain)
{
    make();
    companion->start();
    companion->sendTranscriptToClaudeWithScreenshot(QStringLiteral("first"));
    ASSERT_TRUE(EventLoop::runUntil([&] { return spoken(); }));
    ElevenLabsTTSClient *speech = companion->elevenLabsTTSClient();
    ASSERT_TRUE(speech->audioPlayer);
    int dismissals = 0;
    QObject context;
    NotificationCenter::defaultCenter().observe(CompanionManager::dismissPanelNotification, &context,
                                                [&](const QVariantMap &) { ++dismissals; });
    chord(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return audio->running; }));
    EXPECT_FALSE(speech->audioPlayer);
    EXPECT_FALSE(companion->detectedElementScreenLocation());
    EXPECT_EQ(dismissals, 1);
    // A second press while recording does nothing.
    chord(false);
    chord(true);
    EventLoop::runFor(50);
    EXPECT_EQ(audio->starts, 1);
}

TEST_F(VoiceTurn, WithTheCursorBodyOffTheOverlayShowsOnlyForTheTurn)
{
    UserDefaults::standard().setValue(CompanionManager::cursorEnabledKey, false);
    make();
    companion->start();
    EXPECT_TRUE(overlayCalls->isEmpty());
    chord(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return audio->running; }));
    EXPECT_EQ(*overlayCalls, QStringList{QStringLiteral("show %1 again").arg(QGuiApplication::screens().size())});
    EXPECT_TRUE(companion->isOverlayVisible());
    chord(false);
    ASSERT_TRUE(EventLoop::runUntil([&] { return spoken(); }));
    // Speech still playing and the cursor still pointing keep the overlay up.
    EventLoop::runFor(1500);
    EXPECT_EQ(overlayCalls->size(), 1);
    companion->elevenLabsTTSClient()->audioPlayer->stop();
    companion->clearDetectedElementLocation();
    ASSERT_TRUE(EventLoop::runUntil([&] { return overlayCalls->size() == 2; }, 5000));
    EXPECT_EQ(overlayCalls->last(), QStringLiteral("fade 0.4"));
    EXPECT_FALSE(companion->isOverlayVisible());
}

// Shown only for the turn, the companion's window stays while a failed turn's message hangs
// beside it, and goes after.
TEST_F(VoiceTurn, WithTheCursorBodyOffAFailedTurnsMessageStaysItsTime)
{
    UserDefaults::standard().setValue(CompanionManager::cursorEnabledKey, false);
    ASSERT_NO_FATAL_FAILURE(failOneTurn());
    QElapsedTimer failed;
    failed.start();
    ASSERT_TRUE(EventLoop::runUntil([&] { return overlayCalls->size() == 2; }, CompanionManager::voiceTurnErrorHoldMs + 4000));
    EXPECT_GE(failed.elapsed(), CompanionManager::voiceTurnErrorHoldMs) << "the message was cut short";
    EXPECT_EQ(overlayCalls->last(), QStringLiteral("fade 0.4"));
}

TEST(PointingTag, ParsesTheTrailingTag)
{
    const struct {
        QString reply;
        Parse expected;
    } cases[] = {
        {QStringLiteral("html is the skeleton of every web page. [POINT:none]"),
         {QStringLiteral("html is the skeleton of every web page."), std::nullopt, QStringLiteral("none"), std::nullopt}},
        {QStringLiteral("open the color inspector. [POINT:1100,42:color inspector]"),
         {QStringLiteral("open the color inspector."), QPointF(1100, 42), QStringLiteral("color inspector"), std::nullopt}},
        {QStringLiteral("see the terminal? [POINT:400,300:terminal:screen2]"),
         {QStringLiteral("see the terminal?"), QPointF(400, 300), QStringLiteral("terminal"), 2}},
        {QStringLiteral("there [POINT:5 , 6:screen3]\n   "),
         {QStringLiteral("there"), QPointF(5, 6), std::nullopt, 3}},
        {QStringLiteral("[POINT:7,8]"), {QString(), QPointF(7, 8), std::nullopt, std::nullopt}},
        {QStringLiteral("huge [POINT:1,2:x:screen99999999999]"),
         {QStringLiteral("huge"), QPointF(1, 2), QStringLiteral("x"), std::nullopt}},
        // Not a tag: the whole reply is spoken untrimmed.
        {QStringLiteral("text [POINT:1,2] more "), {QStringLiteral("text [POINT:1,2] more "), {}, {}, {}}},
        {QStringLiteral("a [POINT: 1,2]"), {QStringLiteral("a [POINT: 1,2]"), {}, {}, {}}},
        {QStringLiteral("a [point:1,2]"), {QStringLiteral("a [point:1,2]"), {}, {}, {}}},
        {QStringLiteral("a [POINT:-1,2]"), {QStringLiteral("a [POINT:-1,2]"), {}, {}, {}}},
        {QStringLiteral("a [POINT:1.5,2]"), {QStringLiteral("a [POINT:1.5,2]"), {}, {}, {}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CompanionManager::parsePointingCoordinates(c.reply), c.expected) << c.reply.toStdString();
}

TEST(PointingTag, PixelsMapOntoTheDisplay)
{
    const CompanionScreenCapture shot = capture(QString(), true, {0, 0, 1440, 900}, {1280, 800});
    EXPECT_EQ(CompanionManager::screenPoint(shot, {640, 400}), QPointF(720, 450));
    EXPECT_EQ(CompanionManager::screenPoint(shot, {0, 0}), QPointF(0, 0));
    EXPECT_EQ(CompanionManager::screenPoint(shot, {5000, 800}), QPointF(1440, 900));
}

TEST(VoiceTurnPrompt, HasItsThirtyTwoLines)
{
    const QString prompt = CompanionManager::voiceTurnSystemPrompt();
    EXPECT_EQ(prompt.split(QLatin1Char('\n')).size(), 32);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("you're parlune, a friendly always-on companion")));
    EXPECT_FALSE(prompt.endsWith(QLatin1Char('\n')));
}

} // namespace
