// The home's past-chat state over the real model and store: the hover claim, rename and the
// clicks a row takes.
#include "companion/OverlayWindowController.h"
#include "pill-ui/PillHomeState.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"

#include "support/FakeProxy.h"
#include "support/ManualClock.h"
#include "support/ProxyEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary directory, so no chats carry over between tests. The tests act
// through home, then check the result in home itself, the store or the model.
class PillHomeStateTest : public testing::Test
{
protected:
    PillHomeStateTest()
        : store(dir.filePath(QStringLiteral("conversations.json")), &clock)
        , model(&overlay, &store)
    {
        home.setModel(&model);
    }

    // Creates a chat holding one user message and returns its id as brace-free text, the form home
    // takes. The title is set only when one is given, so a call with just the text exercises the
    // untitled path.
    QString chat(const QString &firstUserText, std::optional<QString> title = std::nullopt)
    {
        const QUuid id = store.startNew();
        store.appendTo(id, ChatMessage::make(ChatMessage::Role::User, firstUserText, clock.now()));
        if (title)
            store.setTitle(*title, id);
        return id.toString(QUuid::WithoutBraces);
    }
    // Dereferences the lookup unchecked, so the id must belong to a chat still in the store.
    std::optional<QString> titleOf(const QString &id) const { return store.conversation(QUuid::fromString(id))->title; }

    // A sent chip's turn talks to this proxy, never to a real one.
    FakeProxy proxy;
    // Declaration order matters from here down: members are built top to bottom and destroyed in
    // reverse, so home and model go before the store, overlay and clock they were given pointers
    // to.
    ProxyEnvironment environment{proxy};
    QTemporaryDir dir;
    ManualClock clock;
    OverlayWindowController overlay;
    ConversationStore store;
    PillModel model;
    PillHomeState home;
};

TEST_F(PillHomeStateTest, ALeaveClearsOnlyItsOwnClaim)
{
    const QString a = chat(QStringLiteral("a"));
    const QString b = chat(QStringLiteral("b"));
    struct Step {
        enum { Enter, Leave } kind;
        QString id;
        QString hovered;
    };
    // A quick move from A to B may deliver B's enter before A's leave.
    const QList<Step> steps{{Step::Enter, a, a}, {Step::Enter, b, b}, {Step::Leave, a, b}, {Step::Leave, b, QString()}};
    // The third step is the telling one: b already holds the hover when a's leave arrives, so the
    // hovered id must stay b. Only b's own leave empties it.
    for (const Step &step : steps) {
        step.kind == Step::Enter ? home.hoverEnter(step.id) : home.hoverLeave(step.id);
        EXPECT_EQ(home.hoveredId(), step.hovered);
    }
}

TEST_F(PillHomeStateTest, RenameCommitsATrimmedTitleAndNeverABlankOne)
{
    struct Case {
        const char *typed;
        std::optional<QString> title;
    };
    const QList<Case> cases{
        {"  Trip plans \n", QStringLiteral("Trip plans")},
        {"   ", QStringLiteral("Kept")},
        {" \n\t", QStringLiteral("Kept")},
    };
    for (const Case &c : cases) {
        // A new chat per case keeps the title committed by one case from becoming the starting
        // title of the next.
        const QString id = chat(QStringLiteral("Where should we go?"), QStringLiteral("Kept"));
        home.beginRename(id);
        EXPECT_EQ(home.renamingId(), id);
        EXPECT_EQ(home.renameInput(), QStringLiteral("Kept"));
        home.setRenameInput(QString::fromUtf8(c.typed));
        home.commitRename();
        EXPECT_EQ(titleOf(id), c.title) << c.typed;
        // The rename ends even when the blank input was discarded.
        EXPECT_EQ(home.renamingId(), QString());
    }
}

TEST_F(PillHomeStateTest, RenamingAnUntitledChatOffersItsFallbackTitle)
{
    const QString id = chat(QStringLiteral("Summarise this page for me"));
    home.beginRename(id);
    EXPECT_EQ(home.renameInput(), QStringLiteral("Summarise this page for me"));
    // Committing without typing stores the offered text as a real title, where the chat had none
    // set before.
    home.commitRename();
    EXPECT_EQ(titleOf(id), QStringLiteral("Summarise this page for me"));
}

TEST_F(PillHomeStateTest, AClickOpensTheRowUnlessItIsBeingRenamed)
{
    const QString older = chat(QStringLiteral("older"));
    const QString newer = chat(QStringLiteral("newer"));
    model.showHome();
    // The row being renamed is not the active one, so a click that wrongly opened it would show up
    // as a changed active id.
    home.beginRename(older);
    home.open(older);
    EXPECT_EQ(store.activeId(), QUuid::fromString(newer));
    EXPECT_TRUE(model.wantsHomeView());

    home.commitRename();
    home.open(older);
    EXPECT_EQ(store.activeId(), QUuid::fromString(older));
    // Opening is also expected to leave the chat at the front of the list, although it was created
    // first.
    EXPECT_EQ(store.conversations().first().id, QUuid::fromString(older));
    EXPECT_FALSE(model.wantsHomeView());
}

TEST_F(PillHomeStateTest, DeletingTheRenamedRowEndsTheRename)
{
    const QString id = chat(QStringLiteral("gone"));
    // Both claims are set on the row so that removal has to clear each of them.
    home.hoverEnter(id);
    home.beginRename(id);
    home.remove(id);
    EXPECT_FALSE(store.conversation(QUuid::fromString(id)));
    EXPECT_EQ(home.renamingId(), QString());
    EXPECT_EQ(home.hoveredId(), QString());
}

TEST_F(PillHomeStateTest, AClickedChipIsTheOneSent)
{
    model.regenerateSuggestions();
    // Stops the test here on a different count, because at(2) below needs a third entry.
    ASSERT_EQ(model.suggestions().size(), 3);
    // A chip chosen earlier with the arrow keys must not go out in place of the clicked one.
    model.setSelectedSuggestionIndex(0);
    // Copied before the click, so the check does not depend on what the list holds afterwards.
    const QString clicked = model.suggestions().at(2);
    home.chooseSuggestion(2);
    ASSERT_TRUE(store.active());
    ASSERT_FALSE(store.active()->messages.isEmpty());
    EXPECT_EQ(store.active()->messages.first().text, clicked);
}

} // namespace
