// The pill view's decisions without a window: branch, header, elapsed time, the reply quote, the
// help shown once and the body mode an interview start chooses.
#include "pill-ui/PillViewState.h"
#include "pill/ChatMessage.h"
#include "pill/ConversationStore.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/ScriptedInterviewSession.h"

#include <gtest/gtest.h>

namespace {

Conversation conversation(QList<bool> streaming)
{
    Conversation c;
    c.id = QUuid::createUuid();
    for (const bool s : streaming)
        c.messages.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("m"), QDateTime::currentDateTimeUtc(), s));
    return c;
}

TEST(PillViewStateRules, BranchFollowsHomeConversationAndError)
{
    using B = PillViewState::Branch;
    struct Case {
        const char *name;
        bool wantsHome;
        std::optional<Conversation> active;
        bool error;
        B expected;
        bool errorShown;
    };
    const Case cases[] = {
        {"home asked over a full chat", true, conversation({false}), false, B::Home, false},
        {"home asked hides an error", true, conversation({false}), true, B::Home, false},
        {"no conversation", false, std::nullopt, true, B::Home, false},
        {"empty conversation", false, conversation({}), true, B::Home, false},
        {"the error shows under the chat", false, conversation({false}), true, B::Conversation, true},
        {"chat", false, conversation({false}), false, B::Conversation, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PillViewState::branchFor(c.wantsHome, c.active), c.expected) << c.name;
        EXPECT_EQ(PillViewState::showsErrorFor(c.wantsHome, c.active, c.error), c.errorShown) << c.name;
    }
}

TEST(PillViewStateRules, HeaderStatusFirstMatchWins)
{
    using H = PillViewState::HeaderStatus;
    struct Case {
        const char *name;
        bool interview;
        std::optional<Conversation> active;
        bool recording;
        H expected;
    };
    const Case cases[] = {
        {"interview beats streaming", true, conversation({false, true}), true, H::Interview},
        {"last message streaming", false, conversation({false, true}), true, H::Thinking},
        {"streaming message not last", false, conversation({true, false}), true, H::Listening},
        {"the microphone on", false, conversation({false}), true, H::Listening},
        {"no conversation, microphone off", false, std::nullopt, false, H::Ready},
        {"empty conversation", false, conversation({}), false, H::Ready},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PillViewState::headerStatusFor(c.interview, c.active, c.recording), c.expected) << c.name;
}

TEST(PillViewStateRules, ElapsedTimeInMinutesAndSeconds)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case {
        std::optional<qint64> agoMs;
        const char *expected;
    };
    const Case cases[] = {
        {59'900, "0:59"}, {60'000, "1:00"}, {3'725'000, "62:05"}, {4'503'000, "75:03"},
        {std::nullopt, "live"}, {-5'000, "0:00"}, // a clock set back never shows negative seconds
    };
    for (const Case &c : cases) {
        const auto started = c.agoMs ? std::optional(now.addMSecs(-*c.agoMs)) : std::nullopt;
        EXPECT_EQ(PillViewState::elapsedShort(started, now), QString::fromUtf8(c.expected)) << c.expected;
    }
}

TEST(PillViewStateRules, ReplyQuoteCutsWholeCharacters)
{
    const QString family = QStringLiteral("👨‍👩‍👧"); // one character of five code points
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {QString(79, QLatin1Char('a')) + family + QStringLiteral("tail"), QString(79, QLatin1Char('a')) + family},
        {QString(80, QLatin1Char('a')) + family, QString(80, QLatin1Char('a'))},
        {QStringLiteral("short ") + family, QStringLiteral("short ") + family},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PillViewState::firstGraphemes(c.text, 80), c.expected) << c.text.toStdString();
}

class PillViewStateModel : public testing::Test
{
protected:
    PillViewStateModel()
    {
        UserDefaults::standard().remove(PillViewState::helpSeenKey);
        PillModel::Services services;
        services.interview = &interview;
        services.appState = [] { return PillPrompts::AppState{}; };
        model = std::make_unique<PillModel>(std::move(services), nullptr, &store);
        state.setModel(model.get());
    }
    ~PillViewStateModel() override { UserDefaults::standard().remove(PillViewState::helpSeenKey); }

    ScriptedInterviewSession interview;
    ConversationStore store;
    std::unique_ptr<PillModel> model;
    PillViewState state;
};

TEST_F(PillViewStateModel, InterviewStartShowsTheTranscriptAndStopKeepsTheMode)
{
    EXPECT_FALSE(state.showsTranscript());
    interview.set(true);
    EXPECT_EQ(state.bodyMode(), PillViewState::BodyMode::Transcript);
    EXPECT_TRUE(state.showsTranscript());
    state.setBodyMode(PillViewState::BodyMode::Chat);
    EXPECT_FALSE(state.showsTranscript());
    state.setBodyMode(PillViewState::BodyMode::Transcript);
    interview.set(false);
    EXPECT_EQ(state.bodyMode(), PillViewState::BodyMode::Transcript);
    EXPECT_FALSE(state.showsTranscript());
}

// The focus flag needs the field and the window; a field with the keys is ready, not listening.
TEST_F(PillViewStateModel, FocusFlagNeedsFieldAndActiveWindow)
{
    struct Case {
        bool field, window, expected;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        state.setFieldFocused(c.field);
        state.setWindowActive(c.window);
        EXPECT_EQ(state.inputFocused(), c.expected);
        EXPECT_EQ(state.stealthLabel(), QStringLiteral("READY"));
    }
}

TEST_F(PillViewStateModel, HelpOpensOnceAfterTheFirstShowUnlessHiddenMeanwhile)
{
    state.setShown(true);
    state.viewAppeared();
    EXPECT_FALSE(state.property("showChatHelp").toBool());
    ASSERT_TRUE(EventLoop::runUntil([&] { return state.property("showChatHelp").toBool(); }));
    EXPECT_TRUE(UserDefaults::standard().value(PillViewState::helpSeenKey).toBool());

    PillViewState second;
    second.setModel(model.get());
    second.setShown(true);
    second.viewAppeared();
    EventLoop::runFor(PillViewState::helpDelayMs + 200);
    EXPECT_FALSE(second.property("showChatHelp").toBool());

    UserDefaults::standard().remove(PillViewState::helpSeenKey);
    PillViewState hidden;
    hidden.setShown(true);
    hidden.viewAppeared();
    hidden.setShown(false);
    EventLoop::runFor(PillViewState::helpDelayMs + 200);
    EXPECT_FALSE(hidden.property("showChatHelp").toBool());
}

TEST_F(PillViewStateModel, PlaceholderAndTrailingSlot)
{
    struct Case {
        VoiceUIState voice;
        const char *placeholder;
    };
    const Case cases[] = {
        {VoiceUIState::idle(), "Ask anything…"},
        {VoiceUIState::recording(), "Listening… (release Ctrl+Alt to send)"},
        {VoiceUIState::transcribing(), "Transcribing…"},
        {VoiceUIState::error(QStringLiteral("Microphone busy")), "Microphone busy"},
    };
    for (const Case &c : cases) {
        model->setVoiceState(c.voice);
        EXPECT_EQ(state.placeholder(), QString::fromUtf8(c.placeholder));
    }
    using T = PillViewState::Trailing;
    for (const auto &[query, expected] : {std::pair{"", T::None}, {"   ", T::Send}, {"hi", T::Send}}) {
        model->setQuery(QString::fromUtf8(query));
        EXPECT_EQ(state.trailing(), expected) << query;
    }
}

TEST(PillViewState, AnErrorReadsAsAShortSentence)
{
    struct Case {
        const char *raw;
        const char *sentence;
    };
    for (const Case c : {Case{"Connection refused", "Couldn't reach Parlune — check your connection."},
                         Case{"Host api.example.com not found", "Couldn't reach Parlune — check your connection."},
                         Case{"Operation timed out", "Couldn't reach Parlune — check your connection."},
                         Case{"The proxy answered 401: no session", "You're signed out — sign in to keep going."},
                         Case{"HTTP 429: rate limit exceeded", "Parlune is busy right now — try again in a moment."},
                         Case{"The proxy answered 502: upstream down.", "Parlune couldn't answer that — try again."},
                         Case{"<html><b>Internal error</b></html>", "Parlune couldn't answer that — try again."}})
        EXPECT_EQ(PillViewState::errorSentenceFor(QString::fromUtf8(c.raw)), QString::fromUtf8(c.sentence)) << c.raw;
}

} // namespace
