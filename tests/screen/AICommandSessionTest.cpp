// The AI command on fakes of the desktop: a scripted recorder, snapshot and pointer, the real
// model client against a local server, the real on-device client over a scripted engine.
#include "screen/AICommandSession.h"

#include "app/cloud/ClaudeClient.h"
#include "companion/CompanionCommandIndicator.h"
#include "companion/CompanionManager.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/PasteDelivery.h"
#include "dictation/SystemPaste.h"
#include "platform/CursorVisibility.h"
#include "screen/ScreenCapture.h"
#include "support/AnthropicRequest.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibility.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeDesktop.h"
#include "support/FakeProxy.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeSpeechEngine.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"
#include "platform/linux/PocketSphinxDecoder.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "support/MissingSpeechModel.h"
#include "support/SpeechClip.h"
#include "voice/recognition/AppleSpeechClient.h"
#include "voice/recognition/LocalWhisperClient.h"
#include "voice/whisper/WhisperSpeechEngine.h"
#include "voice/recording/AudioCaptureManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using json = nlohmann::json;
using ScreenContextCapture::Snapshot;

namespace {
class FakeRecorder final : public AICommandSession::Recorder
{
public:
    bool failStart = false;
    std::optional<QByteArray> clip;
    std::optional<double> power;
    bool recording = false;
    int stops = 0;

    QCoro::Task<void> start() override
    {
        if (failStart)
            throw AudioCaptureManager::CaptureError(AudioCaptureManager::CaptureError::Kind::RecorderStart, QStringLiteral("no device"));
        recording = true;
        co_return;
    }
    std::optional<QByteArray> stop() override
    {
        ++stops;
        const bool was = recording;
        recording = false;
        return was ? clip : std::nullopt;
    }
    bool isRecording() const override { return recording; }
    std::optional<double> averagePower() override { return recording ? power : std::nullopt; }
};

// Writes every change into the shared event list, so order across objects can be checked.
class FakeCursor final : public CursorVisibility
{
public:
    explicit FakeCursor(QStringList *events)
        : m_events(events)
    {
    }
    void hide() override
    {
        hidden = true;
        m_events->append(QStringLiteral("cursor hidden"));
    }
    void unhide() override
    {
        hidden = false;
        m_events->append(QStringLiteral("cursor shown"));
    }
    bool hidden = false;

private:
    QStringList *m_events;
};

QByteArray wavOfSize(qsizetype bytes)
{
    QByteArray wav("RIFF");
    wav.resize(bytes, '\0');
    return wav;
}

class AICommandSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("ANTHROPIC_API_KEY", "sk-ant-test-key");
        ScreenCapture::resetLatch();
        SystemPaste::install(&keys);
        SystemPaste::setLastPasteAt(std::nullopt);
        SystemPaste::setClock(&clock);
        grabber.allowed = false; // no screen-recording grant unless a test grants it
        reply(QStringLiteral("Sure, Friday works."));
        engine->results = {{QStringLiteral("make it formal")}};
        EventLoop::await(whisper.ensureLoaded());
        QObject::connect(&companion, &CompanionManager::currentAudioPowerLevelChanged, [this] { events << QStringLiteral("level"); });
        QObject::connect(&companion, &CompanionManager::voiceStateChanged, [this] { events << QStringLiteral("voiceState"); });
        QObject::connect(&companion, &CompanionManager::isAICommandActiveChanged,
                         [this] { events << QStringLiteral("isAICommandActive"); });
    }
    void TearDown() override
    {
        qunsetenv("ANTHROPIC_API_KEY");
        SystemPaste::install(nullptr);
        SystemPaste::setClock(nullptr);
    }

    void reply(const QString &text)
    {
        proxy.route("POST", QStringLiteral("/v1/messages"), [text](const FakeProxy::Request &) {
            return FakeProxy::Response::sse(FakeProxy::anthropicEvents({text}));
        });
    }

    AICommandSession::Services services()
    {
        AICommandSession::Services s;
        s.whisper = &whisper;
        s.claude = &claude;
        s.screenCapture = &capture;
        s.indicator = &indicator;
        s.paste = &PasteDelivery::paste;
        s.keepCopied = &PasteDelivery::keepCopied;
        s.recorder = &recorder;
        s.snapshot = [this] {
            ++snapshots;
            if (snapshotError)
                throw std::runtime_error("accessibility bus went away");
            return [](Snapshot ax) -> QCoro::Task<Snapshot> { co_return ax; }(snapshot);
        };
        s.cursor = &cursor;
        s.notifications = &notifications;
        s.frontmost = &frontmost;
        s.clock = &clock;
        s.random = [](int) { return 1; };
        return s;
    }

    QList<FakeProxy::Request> modelRequests() const { return proxy.requestsTo(QStringLiteral("/v1/messages")); }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }

    QStringList events;
    FakeProxy proxy;
    ClaudeClient claude{ClaudeClient::Options{proxy.url(QStringLiteral("/v1/messages")), nullptr}};
    std::shared_ptr<FakeSpeechEngine::Script> engine = std::make_shared<FakeSpeechEngine::Script>();
    LocalWhisperClient whisper{[script = engine] { return std::make_unique<FakeSpeechEngine>(script); }, [] { return QString(); }};
    ManualClock clock;
    FakeScreenGrabber grabber;
    ScreenCapture capture{&grabber, clock};
    CompanionManager companion;
    CompanionCommandIndicator indicator{&companion};
    FakeRecorder recorder;
    FakeCursor cursor{&events};
    FakeUserNotificationCenter notifications;
    FakeFrontmostApplication frontmost;
    FakePasteKeystroke keys;
    Snapshot snapshot;
    bool snapshotError = false;
    int snapshots = 0;
};

Snapshot formSnapshot(const QString &role)
{
    Snapshot ax;
    ax.appName = QStringLiteral("Shop");
    ax.appBundleID = QStringLiteral("shop");
    ax.focusedRole = role;
    ax.windowText = QStringLiteral("Where is my parcel?");
    return ax;
}
} // namespace

TEST_F(AICommandSessionTest, WithoutGrantsAPlaceholderIsPastedAndSentBackWithinFiveMinutes)
{
    AICommandSession session(services());
    EventLoop::await(session.triggerSilent());
    const QString placeholder = AICommandPrompt::placeholders().at(1);
    EXPECT_TRUE(modelRequests().isEmpty());
    EXPECT_EQ(keys.posted, 1);
    EXPECT_EQ(clipboardText(), placeholder);

    clock.advanceMs(299'000);
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    EventLoop::await(session.triggerSilent());
    ASSERT_EQ(modelRequests().size(), 1);
    const json body = modelRequests().first().json();
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "assistant");
    EXPECT_EQ(QString::fromStdString(body["messages"][0]["content"].get<std::string>()), placeholder);
    EXPECT_EQ(body["model"], "claude-haiku-4-5-20251001");
    EXPECT_EQ(body["max_tokens"], 800);
    EXPECT_EQ(clipboardText(), QStringLiteral("Sure, Friday works."));

    // A real answer forgets the placeholder.
    EventLoop::await(session.triggerSilent());
    EXPECT_EQ(modelRequests().last().json()["messages"].size(), 1u);
}

TEST_F(AICommandSessionTest, ABlankScreenIsNotSentAndTheCommandSaysWhy)
{
    grabber.allowed = true;
    grabber.plain = true;
    grabber.colour = Qt::black;
    AICommandSession session(services());

    // Only the screen to go on: nothing is asked, and what is pasted says why.
    EventLoop::await(session.triggerSilent());
    EXPECT_TRUE(modelRequests().isEmpty());
    EXPECT_EQ(keys.posted, 1);
    EXPECT_TRUE(clipboardText().startsWith(QStringLiteral("I couldn't read your screen (screenshot was blank: every pixel is #000000).")))
        << clipboardText().toStdString();
    EXPECT_TRUE(AICommandPrompt::isPlaceholder(clipboardText()));

    // With the window's text: the model is asked without a picture and told why there is none.
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    EventLoop::await(session.triggerSilent());
    ASSERT_EQ(modelRequests().size(), 1);
    EXPECT_EQ(modelRequests().first().body.indexOf("\"image\""), -1) << "a blank picture went to the model";
    const QString system = AnthropicRequest::system(modelRequests().first());
    EXPECT_TRUE(system.contains(QStringLiteral("The user's screen could not be read (screenshot was blank: every pixel is #000000)")))
        << system.toStdString();
    EXPECT_FALSE(system.contains(QStringLiteral("A screenshot of the user's screen is attached.")));
}

TEST_F(AICommandSessionTest, TheScreenshotReachesTheModelAsTheJpegThatWasTaken)
{
    grabber.allowed = true;
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    AICommandSession session(services());
    EventLoop::await(session.triggerSilent());
    EventLoop::await(session.begin());
    EventLoop::await(session.end());
    ASSERT_EQ(modelRequests().size(), 2);
    for (const FakeProxy::Request &request : modelRequests()) {
        QByteArray jpeg;
        const json body = request.json();
        for (const json &block : body["messages"].back()["content"]) {
            if (block.value("type", std::string()) == "image")
                jpeg = QByteArray::fromBase64(QByteArray::fromStdString(block["source"]["data"].get<std::string>()));
        }
        const QImage image = QImage::fromData(jpeg, "JPEG");
        ASSERT_FALSE(image.isNull()) << jpeg.size() << " bytes that are no JPEG";
        EXPECT_EQ(image.width(), AICommandSession::maxImagePixels);
        const QColor corner = image.pixelColor(image.width() - 4, image.height() - 4);
        EXPECT_LE(std::abs(corner.green() - grabber.colour.green()) + std::abs(corner.blue() - grabber.colour.blue()), 16)
            << corner.name().toStdString();
    }
}

TEST_F(AICommandSessionTest, PlaceholderOlderThanFiveMinutesIsNotSent)
{
    AICommandSession session(services());
    EventLoop::await(session.triggerSilent());
    clock.advanceMs(301'000);
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    EventLoop::await(session.triggerSilent());
    ASSERT_EQ(modelRequests().size(), 1);
    EXPECT_EQ(modelRequests().first().json()["messages"].size(), 1u);
}

TEST_F(AICommandSessionTest, VoiceNeedsMoreThanHalfASecondOfAudio)
{
    for (const qsizetype size : {qsizetype(16044), qsizetype(16045)}) {
        AICommandSession session(services());
        snapshot = formSnapshot(QStringLiteral("AXTextField"));
        recorder.clip = wavOfSize(size);
        EventLoop::await(session.begin());
        EventLoop::await(session.end());
        const QString userText = QString::fromStdString(modelRequests().last().json()["messages"].back()["content"].get<std::string>());
        const QString system = AnthropicRequest::system(modelRequests().last());
        if (size == 16044) {
            EXPECT_FALSE(userText.startsWith(QStringLiteral("USER SPOKE"))) << userText.toStdString();
            EXPECT_TRUE(system.contains(QStringLiteral("THE USER DID NOT SPEAK.")));
        } else {
            EXPECT_TRUE(userText.startsWith(QStringLiteral("USER SPOKE (could be a directive"))) << userText.toStdString();
            EXPECT_TRUE(userText.contains(QStringLiteral("\nmake it formal\n")));
            EXPECT_TRUE(system.contains(QStringLiteral("The user spoke an instruction.")));
        }
    }
    EXPECT_EQ(engine->seenOptions.size(), 1);
}

TEST_F(AICommandSessionTest, MicrophoneFailureKeepsTheSlowPulseAndRunsWithoutVoice)
{
    LogCapture log;
    recorder.failStart = true;
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    AICommandSession session(services());
    EventLoop::await(session.begin());
    EXPECT_FALSE(log.startingWith(QStringLiteral("AI Command: mic start failed: ")).isEmpty());
    EXPECT_EQ(session.levelTimerIntervalMs(), 1000 / 30);

    // The listening pulse: 0.5 Hz between 0.1 and 0.3.
    clock.advanceMs(500);
    session.tickLevel();
    EXPECT_NEAR(companion.currentAudioPowerLevel(), 0.3, 1e-9);
    clock.advanceMs(1000);
    session.tickLevel();
    EXPECT_NEAR(companion.currentAudioPowerLevel(), 0.1, 1e-9);

    EventLoop::await(session.end());
    const QString userText = QString::fromStdString(modelRequests().last().json()["messages"].back()["content"].get<std::string>());
    EXPECT_FALSE(userText.contains(QStringLiteral("USER SPOKE")));
    EXPECT_EQ(clipboardText(), QStringLiteral("Sure, Friday works."));
}

TEST_F(AICommandSessionTest, MicrophoneLevelIsSmoothedAndScaled)
{
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    AICommandSession session(services());
    EventLoop::await(session.begin());
    EXPECT_EQ(session.levelTimerIntervalMs(), 1000 / 60);
    EXPECT_DOUBLE_EQ(session.smoothedLevel(), 0.08);

    recorder.power = -25; // raw 0.5, rising
    session.tickLevel();
    EXPECT_NEAR(session.smoothedLevel(), 0.08 + 0.42 * 0.65, 1e-9);
    EXPECT_NEAR(companion.currentAudioPowerLevel(), (0.08 + 0.42 * 0.65) * 1.35, 1e-9);
    recorder.power = -80; // raw 0, falling
    const double before = session.smoothedLevel();
    session.tickLevel();
    EXPECT_NEAR(session.smoothedLevel(), before * 0.8, 1e-9);
    recorder.power = 10; // loud: the level is capped
    for (int i = 0; i < 5; ++i)
        session.tickLevel();
    EXPECT_DOUBLE_EQ(companion.currentAudioPowerLevel(), 1.0);

    // The thinking pulse takes over once the hold ends: 0.9 Hz between 0.25 and 0.55.
    auto ending = session.end();
    EXPECT_EQ(session.levelTimerIntervalMs(), 1000 / 30);
    session.tickLevel();
    EXPECT_NEAR(companion.currentAudioPowerLevel(), 0.4, 1e-9);
    EventLoop::await(std::move(ending));
    EXPECT_EQ(session.levelTimerIntervalMs(), 0);
}

TEST_F(AICommandSessionTest, ModelErrorIsDeliveredAsAnApologyAndRemembered)
{
    proxy.route("POST", QStringLiteral("/v1/messages"), [](const FakeProxy::Request &) {
        return FakeProxy::Response::text(529, "overloaded");
    });
    LogCapture log;
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    AICommandSession session(services());
    EventLoop::await(session.triggerSilent());
    const QString apology = clipboardText();
    EXPECT_TRUE(apology.startsWith(QStringLiteral("Something went wrong on my end — "))) << apology.toStdString();
    EXPECT_TRUE(apology.endsWith(QStringLiteral(". Try again in a moment.")));
    EXPECT_TRUE(apology.contains(QStringLiteral("529")));
    EXPECT_FALSE(log.startingWith(QStringLiteral("AI Command: Claude error — ")).isEmpty());

    reply(QStringLiteral("Fine."));
    EventLoop::await(session.triggerSilent());
    const json history = modelRequests().last().json()["messages"];
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(QString::fromStdString(history[0]["content"].get<std::string>()), apology);
}

TEST_F(AICommandSessionTest, AnAnswerAskingForANudgeIsAPlaceholder)
{
    reply(QStringLiteral("Happy to help. Give me a nudge about the tone."));
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    AICommandSession session(services());
    EventLoop::await(session.triggerSilent());
    reply(QStringLiteral("Done."));
    EventLoop::await(session.triggerSilent());
    EXPECT_EQ(modelRequests().last().json()["messages"].size(), 2u);
}

TEST_F(AICommandSessionTest, EndWithoutBeginTakesASnapshotThenAndNoVoice)
{
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    AICommandSession session(services());
    EventLoop::await(session.end());
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(grabber.grabs, 0);
    EXPECT_TRUE(engine->seenOptions.isEmpty());
    ASSERT_EQ(modelRequests().size(), 1);
    EXPECT_FALSE(AnthropicRequest::system(modelRequests().first()).contains(QStringLiteral("A screenshot of the user's screen is attached.")));
    EXPECT_FALSE(cursor.hidden);
}

TEST_F(AICommandSessionTest, OneCommandAtATime)
{
    LogCapture log;
    snapshot = formSnapshot(QStringLiteral("AXButton")); // the first command's field takes no text
    AICommandSession session(services());
    EventLoop::await(session.begin());
    auto ending = session.end();
    ASSERT_TRUE(session.isRunning());

    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    EventLoop::await(session.triggerSilent());
    EventLoop::await(session.begin());
    EventLoop::await(session.end()); // the end of the ignored begin
    EXPECT_TRUE(log.contains(QStringLiteral("AI Command: tap ignored, a command is running")));
    EXPECT_TRUE(log.contains(QStringLiteral("AI Command: begin ignored, a command is running")));
    EXPECT_TRUE(log.contains(QStringLiteral("AI Command: end ignored, its begin was ignored")));

    EventLoop::await(std::move(ending));
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(modelRequests().size(), 1);
    EXPECT_EQ(keys.posted, 0) << "the first command's snapshot decides: clipboard only";
    EXPECT_EQ(notifications.posted.size(), 1);
    EXPECT_FALSE(session.isRunning());

    EventLoop::await(session.triggerSilent());
    EXPECT_EQ(keys.posted, 1);
}

TEST_F(AICommandSessionTest, PointerComesBackAfterAThrownError)
{
    AICommandSession session(services());
    snapshotError = true;
    EXPECT_THROW(EventLoop::await(session.triggerSilent()), std::runtime_error);
    EXPECT_FALSE(cursor.hidden);
    EXPECT_FALSE(companion.isAICommandActive());
    EXPECT_EQ(companion.voiceState(), CompanionVoiceState::Idle);
    EXPECT_EQ(session.levelTimerIntervalMs(), 0);
    EXPECT_FALSE(session.isRunning());

    EventLoop::await(session.begin());
    EXPECT_TRUE(cursor.hidden);
    EXPECT_THROW(EventLoop::await(session.end()), std::runtime_error);
    EXPECT_FALSE(cursor.hidden);
}

TEST_F(AICommandSessionTest, ExitOrderOfTheCompanionFields)
{
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    AICommandSession session(services());
    EventLoop::await(session.begin());
    EXPECT_TRUE(companion.isAICommandActive());
    EXPECT_EQ(companion.voiceState(), CompanionVoiceState::Listening);
    EXPECT_TRUE(cursor.hidden);
    recorder.power = -10;
    session.tickLevel();
    events.clear();
    EventLoop::await(session.end());
    const QStringList tail = events.mid(events.size() - 4);
    EXPECT_EQ(tail, (QStringList{QStringLiteral("level"), QStringLiteral("voiceState"), QStringLiteral("isAICommandActive"),
                                 QStringLiteral("cursor shown")}))
        << events.join(u',').toStdString();
    EXPECT_EQ(companion.currentAudioPowerLevel(), 0.0);
}

TEST_F(AICommandSessionTest, ClipboardOnlyDeliveryNotifiesQuietly)
{
    const QString answer = QString(300, u'a');
    reply(answer);
    snapshot = formSnapshot(QStringLiteral("AXButton"));
    LogCapture log;
    AICommandSession session(services());
    EventLoop::await(session.triggerSilent());
    EXPECT_EQ(keys.posted, 0);
    EXPECT_EQ(clipboardText(), answer);
    EXPECT_TRUE(SystemPaste::lastPasteAt().has_value());
    ASSERT_EQ(notifications.posted.size(), 1);
    const auto &request = notifications.posted.first();
    EXPECT_EQ(request.title, QStringLiteral("Parlune — answer copied"));
    EXPECT_EQ(request.body, QString(120, u'a'));
    EXPECT_FALSE(request.playsSound);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^parlune\\.ai-command\\.clipboard\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(request.identifier)
                    .hasMatch())
        << request.identifier.toStdString();
    EXPECT_TRUE(request.categoryIdentifier.isEmpty());
    EXPECT_TRUE(request.userInfo.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("AI Command: clipboard-only delivery (role=AXButton)")));
    ASSERT_TRUE(EventLoop::runUntil([] { return !ClipboardHistory::shared().entries().isEmpty()
                                                && ClipboardHistory::shared().entries().first().text == QString(300, u'a'); }));
    EXPECT_EQ(ClipboardHistory::shared().entries().first().source, QStringLiteral("AI Answer"));
}

TEST_F(AICommandSessionTest, PastedAnswerStandsOnceInTheHistory)
{
    reply(QStringLiteral("A pasted answer."));
    snapshot = formSnapshot(QStringLiteral("AXWebArea"));
    LogCapture log;
    AICommandSession session(services());
    EventLoop::await(session.triggerSilent());
    EXPECT_EQ(keys.posted, 1);
    EXPECT_TRUE(notifications.posted.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("AI Command: pasted at cursor + clipboard (role=AXWebArea)")));
    EventLoop::runFor(50);
    const auto &entries = ClipboardHistory::shared().entries();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first().text, QStringLiteral("A pasted answer."));
    EXPECT_EQ(entries.first().source, QStringLiteral("AI Answer"));
    EXPECT_TRUE(entries.size() < 2 || entries.at(1).text != QStringLiteral("A pasted answer."));
}

TEST_F(AICommandSessionTest, EmptyRoleInATerminalIsCopiedNotPasted)
{
    snapshot = formSnapshot(QString());
    snapshot.appBundleID.clear();
    frontmost.app = FrontmostApplication::App{QStringLiteral("XTerm"), QStringLiteral("XTerm"), 42, false};
    AICommandSession session(services());
    EventLoop::await(session.triggerSilent());
    EXPECT_EQ(keys.posted, 0);
    EXPECT_EQ(notifications.posted.size(), 1);
}

// A browser that keeps its pages off the accessibility bus is named once per launch, with the
// flag that opens them, though its title and buttons were read; other programs, a browser that
// showed its page, and a snapshot taken with accessibility off (which the permissions explain)
// say nothing.
TEST_F(AICommandSessionTest, ABrowserThatHidesItsPageIsNamedOncePerLaunch)
{
    struct Case {
        const char *windowClass;
        bool accessibilityOn;
        const char *windowText;
        bool pageHidden;
        bool told;
    };
    const Case cases[] = {
        {"Chromium", true, "", true, true},
        {"Chromium", true, "Inbox (3) - Chromium\nBack\nForward\nReload\n", true, true},
        {"Google-chrome", true, "", true, true},
        {"firefox-esr", true, "", false, false},
        {"Chromium", true, "Inbox (3)\nHi Sam, the meeting moved\n", false, false},
        {"Chromium", false, "", false, false},
    };
    for (const Case &c : cases) {
        const QString windowClass = QLatin1String(c.windowClass);
        frontmost.app = FrontmostApplication::App{windowClass, windowClass, 42, false};
        snapshot = Snapshot{};
        if (c.accessibilityOn) {
            snapshot.appName = windowClass;
            snapshot.appBundleID = windowClass;
            snapshot.windowText = QLatin1String(c.windowText);
            snapshot.pageHidden = c.pageHidden;
        }
        notifications.posted.clear();
        AICommandSession session(services());
        EventLoop::await(session.triggerSilent());
        EventLoop::await(session.triggerSilent());
        QStringList told;
        for (const auto &request : notifications.posted) {
            if (request.title == AICommandSession::unreadablePageTitle)
                told << request.body;
        }
        ASSERT_EQ(told.size(), c.told ? 1 : 0) << c.windowClass << " " << c.windowText << " " << c.accessibilityOn;
        if (c.told) {
            EXPECT_TRUE(told.first().startsWith(windowClass)) << told.first().toStdString();
            EXPECT_TRUE(told.first().contains(QStringLiteral("--force-renderer-accessibility")));
        }
    }
}

// A browser that keeps its pages off the accessibility bus cannot say what the focused field is:
// the answer is pasted there as into any field (in a password field it shows as dots), as it is
// where the field can be read.
TEST_F(AICommandSessionTest, AFieldABrowserKeepsToItselfGetsTheAnswerPasted)
{
    // A process number no process has: the window class alone tells the browser.
    constexpr qint64 kNoSuchProcess = 99999999;
    struct Case {
        const char *windowClass;
        bool onTheBus;
        bool pasted;
    };
    const Case cases[] = {
        {"Chromium", false, true},
        {"Google-chrome", false, true},
        {"Chromium", true, true},
        {"firefox-esr", false, true},
    };
    grabber.allowed = true; // the model is asked about the screen
    FakeAccessibilityTrust trust;
    trust.trusted = true;
    FakeAccessibilityReader reader;
    auto field = std::make_shared<FakeNode>();
    field->role = QStringLiteral("AXTextField");
    auto window = std::make_shared<FakeNode>();
    window->children = {field};
    reader.focused = field;
    reader.window = window;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.windowClass) + (c.onTheBus ? " on the bus" : " off the bus"));
        const QString windowClass = QLatin1String(c.windowClass);
        frontmost.app = FrontmostApplication::App{windowClass, windowClass, kNoSuchProcess, false};
        reader.pid = c.onTheBus ? kNoSuchProcess : 0;
        reply(QStringLiteral("An answer for the field."));
        keys.posted = 0;
        notifications.posted.clear();
        AICommandSession::Services s = services();
        s.snapshot = [&] { return ScreenContextCapture::capture(&trust, &frontmost, &reader); };
        AICommandSession session(std::move(s));
        EventLoop::await(session.triggerSilent());
        EXPECT_EQ(keys.posted, c.pasted ? 1 : 0);
        EXPECT_EQ(clipboardText(), QStringLiteral("An answer for the field."));
        QStringList titles;
        for (const auto &request : notifications.posted)
            titles << request.title;
        EXPECT_EQ(titles.contains(QStringLiteral("Parlune — answer copied")), !c.pasted) << titles.join(u'|').toStdString();
    }
}

// On a desktop that asks the user before Parlune may see the screen, a picture it has no yes for
// (not asked yet, refused, its dialog unanswered) leaves the model asked without one, and the
// user is told once per launch where to allow screenshots. Other failures tell nothing.
TEST_F(AICommandSessionTest, AScreenTheDesktopHasNotAllowedIsToldOncePerLaunch)
{
    using Access = ScreenGrabber::Access;
    struct Case {
        const char *name;
        bool asks;
        Access answer;
        ScreenGrabber::GrabError error;
        bool told;
    };
    const Case cases[] = {
        {"not allowed yet, another program in front", true, Access::NotAsked,
         ScreenGrabber::GrabError(false, QStringLiteral("the desktop has not allowed Parlune's screenshots yet")), true},
        {"the user's no", true, Access::Denied, ScreenGrabber::GrabError(true, QStringLiteral("the desktop refused Parlune's screenshot")), true},
        {"the desktop's dialog went unanswered", true, Access::NotAsked,
         ScreenGrabber::GrabError(false, QStringLiteral("the desktop's screenshot portal gave up (answer 2)")), true},
        {"a failure after the yes", true, Access::Granted,
         ScreenGrabber::GrabError(false, QStringLiteral("the desktop's screenshot could not be read")), false},
        {"a failure where nothing is asked", false, Access::NotAsked,
         ScreenGrabber::GrabError(false, QStringLiteral("the X server sent no picture")), false},
    };
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    for (const Case &c : cases) {
        ScreenCapture::resetLatch();
        grabber.allowed = true;
        grabber.asks = c.asks;
        grabber.answer = c.answer;
        grabber.grabError = c.error;
        notifications.posted.clear();
        const qsizetype before = modelRequests().size();
        AICommandSession session(services());
        EventLoop::await(session.triggerSilent());
        EventLoop::await(session.begin());
        EventLoop::await(session.end());

        ASSERT_EQ(modelRequests().size(), before + 2) << c.name;
        for (qsizetype i = before; i < modelRequests().size(); ++i)
            EXPECT_EQ(modelRequests().at(i).body.indexOf("\"image\""), -1) << c.name;
        QStringList told;
        for (const auto &request : notifications.posted) {
            if (request.title == AICommandSession::screenNotAllowedTitle)
                told << request.body;
        }
        ASSERT_EQ(told.size(), c.told ? 1 : 0) << c.name;
        if (c.told) {
            EXPECT_TRUE(told.first().contains(QStringLiteral("Settings → Permissions"))) << told.first().toStdString();
        }
    }
    grabber.grabError.reset();
}

// The on-device model could not be downloaded (its hub refuses): the spoken instruction is heard
// by the simpler recogniser, whose model loads while the key is held, and reaches the model.
// A hold with only silence asks the model nothing and tells the user; a tap still works from
// the screen alone.
TEST_F(AICommandSessionTest, WithoutTheSpeechModelTheInstructionIsHeardByTheSimplerRecogniser)
{
    if (!PocketSphinxDecoder::modelFilesPresent())
        GTEST_SKIP() << "no PocketSphinx model installed";
    QTemporaryDir dir;
    const QByteArray speech = SpeechClip::bytes(QStringLiteral("I would like to order a pizza with cheese"), dir.path());
    ASSERT_FALSE(speech.isEmpty()) << "espeak-ng/sox failed";
    MissingSpeechModel missing;
    LocalWhisperClient noModel([] { return std::make_unique<WhisperSpeechEngine>(); }, [] { return QString(); });
    EventLoop::await(noModel.ensureLoaded(), 60000);
    ASSERT_EQ(noModel.status().kind, LocalWhisperClient::Status::Kind::Failed);
    AppleSpeechClient::resetAuthorizationForTesting();
    auto recogniser = std::make_shared<PocketSphinxRecognizer::Service>();
    AppleSpeechClient fallback(recogniser);
    AICommandSession::Services s = services();
    s.whisper = &noModel;
    s.speechFallback = &fallback;
    AICommandSession session(std::move(s));
    snapshot = formSnapshot(QStringLiteral("AXTextField"));
    LogCapture log;

    recorder.clip = speech;
    EventLoop::await(session.begin());
    EXPECT_TRUE(EventLoop::runUntil([&] { return recogniser->holdsModels(); }, 60000))
        << "the recogniser's model waited for the release";
    EventLoop::await(session.end(), 120000);
    ASSERT_EQ(modelRequests().size(), 1) << log.lines().join(u'\n').toStdString();
    const QStringList lines = AnthropicRequest::userText(modelRequests().first()).split(u'\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("USER SPOKE"))) << lines.join(u'\n').toStdString();
    const QStringList keyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};
    EXPECT_GE(SpeechClip::wordsHeard(lines.at(1), keyWords), 2) << lines.at(1).toStdString();
    EXPECT_TRUE(AnthropicRequest::system(modelRequests().first()).contains(QStringLiteral("The user spoke an instruction.")));
    EXPECT_EQ(clipboardText(), QStringLiteral("Sure, Friday works."));

    // Two seconds of silence: nothing is asked, pasted or copied, and the user hears why.
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
    const int pasted = keys.posted;
    notifications.posted.clear();
    recorder.clip = SpeechClip::wav(QList<qint16>(32000, 0));
    EventLoop::await(session.begin());
    EventLoop::await(session.end(), 60000);
    EXPECT_EQ(modelRequests().size(), 1);
    EXPECT_EQ(keys.posted, pasted);
    EXPECT_EQ(clipboardText(), QStringLiteral("the user's own"));
    ASSERT_EQ(notifications.posted.size(), 1);
    EXPECT_EQ(notifications.posted.first().title, AICommandSession::nothingHeardTitle);
    EXPECT_EQ(notifications.posted.first().body, AICommandSession::nothingHeardBody);
    EXPECT_FALSE(session.isRunning());
    EXPECT_FALSE(cursor.hidden);

    // The tap has no speech to hear: it asks from the screen and the window's text, as always.
    EventLoop::await(session.triggerSilent());
    ASSERT_EQ(modelRequests().size(), 2);
    EXPECT_TRUE(AnthropicRequest::system(modelRequests().last()).contains(QStringLiteral("THE USER DID NOT SPEAK.")));
}
