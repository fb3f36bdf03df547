#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "pill/SuggestionEngine.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/QStringPrinter.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
class SuggestionsTest : public ::testing::Test
{
protected:
    std::unique_ptr<PillModel> makeModel(std::optional<QString> appName, quint32 seed = 7)
    {
        random = QRandomGenerator(seed);
        PillModel::Services services;
        services.scheduler = &timers;
        services.random = &random;
        services.frontmostAppName = [appName] { return appName; };
        return std::make_unique<PillModel>(services, nullptr, &store);
    }

    QTemporaryDir dir;
    ManualClock clock;
    ConversationStore store{dir.filePath(QStringLiteral("conversations.json")), &clock};
    ManualScheduler timers;
    QRandomGenerator random;
};
} // namespace

TEST_F(SuggestionsTest, ChipsComeFromTheListOfTheApplicationInFront)
{
    const struct {
        std::optional<QString> app;
        QStringList list;
    } cases[] = {
        {QStringLiteral("Messages"),
         {"Summarise the unread thread", "Draft a reply", "What did I miss?", "Make this more concise"}},
        {QStringLiteral("Notes"),
         {"Summarise these notes", "Pull the action items", "What did I decide?", "Convert to a checklist"}},
        {QStringLiteral("Mail"), {"Draft a polite reply", "Extract the deadline", "Summarise this thread", "Write a one-line ack"}},
        {QStringLiteral("Terminal"),
         {"Explain this command", "Suggest a faster way", "What does this error mean?", "Write a script to do this"}},
        {QStringLiteral("Xcode"),
         {"Explain this Swift error", "Suggest a fix for the failing build", "What does the selected function do?",
          "Add tests for this file"}},
        // "arc" inside another word still picks the browser row.
        {QStringLiteral("Research Desk"),
         {"Summarise this page", "Find the key takeaway", "Translate to plain English", "What's the action item here?"}},
        {std::nullopt, {"What's on my screen?", "Summarise this for me", "What should I do next?", "Find this on screen"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.app.value_or(QStringLiteral("(none)")).toStdString());
        const auto model = makeModel(c.app);
        const QStringList chips = model->suggestions();
        ASSERT_EQ(chips.size(), 3);
        EXPECT_EQ(QSet<QString>(chips.begin(), chips.end()).size(), 3);
        for (const QString &chip : chips)
            EXPECT_TRUE(c.list.contains(chip)) << chip.toStdString();
    }
}

TEST_F(SuggestionsTest, TheInjectedGeneratorDecidesTheOrder)
{
    const QStringList first = makeModel(QStringLiteral("Mail"), 11)->suggestions();
    const QStringList again = makeModel(QStringLiteral("Mail"), 11)->suggestions();
    EXPECT_EQ(first, again);

    // Every chip of the list turns up in some order: the list is shuffled, not cut.
    QSet<QString> seen;
    for (quint32 seed = 0; seed < 64; ++seed) {
        for (const QString &chip : makeModel(QStringLiteral("Mail"), seed)->suggestions())
            seen.insert(chip);
    }
    const QStringList mail = SuggestionEngine::listFor(QStringLiteral("Mail"));
    EXPECT_EQ(seen, QSet<QString>(mail.begin(), mail.end()));
}

TEST_F(SuggestionsTest, TheRevealStepsAt40msThenEvery80ms)
{
    const auto model = makeModel(std::nullopt);
    EXPECT_EQ(model->revealedCount(), -1);
    model->startStagger();
    EXPECT_EQ(model->revealedCount(), -1);
    timers.advance(39);
    EXPECT_EQ(model->revealedCount(), -1);
    timers.advance(1);
    EXPECT_EQ(model->revealedCount(), 0);
    for (int k = 1; k <= PillModel::revealLastStep; ++k) {
        SCOPED_TRACE(k);
        timers.advance(79);
        EXPECT_EQ(model->revealedCount(), k - 1);
        timers.advance(1);
        EXPECT_EQ(model->revealedCount(), k);
    }
    EXPECT_EQ(timers.nowMs(), 40 + 80 * 20);
    EXPECT_FALSE(timers.hasPending());
}

TEST_F(SuggestionsTest, AConversationWithMessagesShowsEverythingAtOnce)
{
    store.startNew();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("hello"), clock.now()));
    const auto model = makeModel(std::nullopt);
    model->startStagger();
    EXPECT_EQ(model->revealedCount(), PillModel::revealAll);
    EXPECT_FALSE(timers.hasPending());

    // A new, empty chat starts the reveal over.
    model->newChat();
    model->startStagger();
    EXPECT_EQ(model->revealedCount(), -1);
    timers.advance(40);
    EXPECT_EQ(model->revealedCount(), 0);
}

TEST_F(SuggestionsTest, ARestartSilencesTheOldReveal)
{
    const auto model = makeModel(std::nullopt);
    model->startStagger();
    timers.advance(100); // the old reveal is at 0, its step 1 due at 120
    ASSERT_EQ(model->revealedCount(), 0);

    QList<int> written;
    QObject::connect(model.get(), &PillModel::revealedCountChanged, [&] { written.append(model->revealedCount()); });
    model->startStagger();
    timers.advance(39); // up to 139: past where the old chain would have written 1
    EXPECT_EQ(written, QList<int>{-1});
    timers.advance(1);
    timers.advance(80);
    EXPECT_EQ(written, (QList<int>{-1, 0, 1}));
    timers.advance(80 * 19);
    QList<int> whole{-1};
    for (int step = 0; step <= PillModel::revealLastStep; ++step)
        whole.append(step);
    EXPECT_EQ(written, whole);
    EXPECT_FALSE(timers.hasPending());
}

TEST_F(SuggestionsTest, SelectionWrapsAroundTheChips)
{
    const struct {
        const char *name;
        std::optional<int> from;
        bool next;
        int to;
    } cases[] = {
        {"next from none", std::nullopt, true, 0},
        {"previous from none", std::nullopt, false, 2},
        {"next from the last", 2, true, 0},
        {"previous from the first", 0, false, 2},
        {"next from the middle", 1, true, 2},
    };
    const auto model = makeModel(std::nullopt);
    ASSERT_EQ(model->suggestions().size(), 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model->setSelectedSuggestionIndex(c.from);
        if (c.next)
            model->selectNextSuggestion();
        else
            model->selectPreviousSuggestion();
        EXPECT_EQ(model->selectedSuggestionIndex(), c.to);
    }
    model->showHome();
    EXPECT_EQ(model->selectedSuggestionIndex(), std::nullopt);
}
