// The conversations tab over a real store file: rows, rename, open and delete.
#include "dashboard/ConversationsTabModel.h"
#include "pill/ConversationStore.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A real ConversationStore on a temporary file feeds the model under test, and both share one
// manual clock. SetUp fills the store with a chat that has only an assistant's message, a chat
// with both sides, and an empty one. The tests then act on the model or on the store and check the
// other side, or the file through onDisk(). The members depend on each other in the order of their
// declaration.
class ConversationsTabModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Three conversations; the last one started is first in the store.
        assistantOnly = store.startNew();
        // append() writes to the conversation started last, so each startNew() has to come before
        // the messages meant for it.
        store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Hello there"), clock.now()));
        trip = store.startNew();
        store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Plan a trip\nto Lisbon"), clock.now()));
        store.append(ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("Sure."), clock.now()));
        store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Make it cheap"), clock.now()));
        empty = store.startNew();
    }

    QVariant cell(int row, int role) const { return model.data(model.index(row), role); }
    // The model takes and returns ids as text without braces, so every comparison and call goes
    // through this one form.
    static QString text(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }
    // Gives -1 when the conversation has no row, which the tests use to check that one is hidden
    // or deleted.
    int rowOf(const QUuid &id) const
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (cell(row, ConversationsTabModel::ConversationIdRole).toString() == text(id))
                return row;
        }
        return -1;
    }

    // The conversations as written to disk, by id.
    QHash<QString, QJsonObject> onDisk()
    {
        // The store may still hold a save back, so it is flushed first; otherwise the file could
        // show an older state.
        store.flushPendingSave();
        QFile file(store.fileUrl());
        QHash<QString, QJsonObject> byId;
        if (!file.open(QIODevice::ReadOnly))
            return byId;
        const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
        // The ids are lowered to match text(), because QUuid writes lowercase digits, whatever
        // case the file uses.
        for (const QJsonValue &value : document.value(QStringLiteral("conversations")).toArray())
            byId.insert(value.toObject().value(QStringLiteral("id")).toString().toLower(), value.toObject());
        return byId;
    }

    QTemporaryDir dir;
    ManualClock clock;
    ConversationStore store{dir.filePath(QStringLiteral("conversations.json")), &clock};
    ConversationsTabModel model{&store, &clock};
    QUuid assistantOnly;
    QUuid trip;
    QUuid empty;
};

// The chat started last holds no message yet: it has no row until its first one.
TEST_F(ConversationsTabModelTest, RowsFollowTheStoreWithTitlesLastUserLinesAndCounts)
{
    // The store holds three conversations, but the empty one is left out, so the first row is the
    // chat started before it.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(rowOf(empty), -1);
    EXPECT_EQ(rowOf(trip), 0);
    // The title comes from the first user message with its line break turned into a space. A chat
    // without a user message gets "New chat" and an empty last line. The count takes in both
    // sides: two questions and one answer make 3.
    const struct {
        QUuid id;
        const char *title;
        const char *lastUser;
        int messages;
    } rows[] = {
        {trip, "Plan a trip to Lisbon", "Make it cheap", 3},
        {assistantOnly, "New chat", "", 1},
    };
    for (const auto &r : rows) {
        const int row = rowOf(r.id);
        EXPECT_EQ(cell(row, ConversationsTabModel::DisplayTitleRole).toString(), QString::fromUtf8(r.title));
        EXPECT_EQ(cell(row, ConversationsTabModel::LastUserTextRole).toString(), QString::fromUtf8(r.lastUser));
        EXPECT_EQ(cell(row, ConversationsTabModel::MessageCountRole).toInt(), r.messages);
    }

    // The empty chat is still the one started last, so this message lands there and gives it a row
    // at the top, with the message as its title.
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("Fix my printer"), clock.now()));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(rowOf(empty), 0);
    EXPECT_EQ(cell(0, ConversationsTabModel::DisplayTitleRole).toString(), QStringLiteral("Fix my printer"));
    EXPECT_EQ(cell(0, ConversationsTabModel::MessageCountRole).toInt(), 1);
}

TEST_F(ConversationsTabModelTest, RenameStoresTheTrimmedTitleAndKeepsTheMessages)
{
    // Rename mode begins with the title as shown, so the user edits a derived title instead of
    // starting from an empty field.
    model.startRename(text(trip));
    EXPECT_EQ(model.renamingId(), text(trip));
    EXPECT_EQ(model.renameInput(), QStringLiteral("Plan a trip to Lisbon"));

    model.setRenameInput(QStringLiteral("  Lisbon, cheaply \n"));
    model.commitRename();

    // An empty id means that no row is being renamed.
    EXPECT_EQ(model.renamingId(), QString());
    EXPECT_EQ(cell(rowOf(trip), ConversationsTabModel::DisplayTitleRole).toString(), QStringLiteral("Lisbon, cheaply"));
    const QJsonObject saved = onDisk().value(text(trip));
    EXPECT_EQ(saved.value(QStringLiteral("title")).toString(), QStringLiteral("Lisbon, cheaply"));
    // The rename must change the title alone, so the three messages are counted in the saved file.
    EXPECT_EQ(saved.value(QStringLiteral("messages")).toArray().size(), 3);
}

TEST_F(ConversationsTabModelTest, ABlankRenameKeepsTheOldTitleAndEndsRenameMode)
{
    // An explicit title gives the test a stored value that a blank rename could overwrite.
    store.setTitle(QStringLiteral("Kept"), trip);
    model.startRename(text(trip));
    model.setRenameInput(QStringLiteral("   "));
    model.commitRename();

    EXPECT_EQ(model.renamingId(), QString());
    EXPECT_EQ(store.conversation(trip)->title, QStringLiteral("Kept"));
}

TEST_F(ConversationsTabModelTest, ARowInRenameModeDoesNotOpen)
{
    model.startRename(text(trip));
    // Selecting the row that is being renamed is ignored, so a click into the field does not open
    // the chat. Other rows still open while rename mode is on.
    model.select(text(trip));
    EXPECT_EQ(model.selectedId(), QString());

    model.select(text(assistantOnly));
    EXPECT_EQ(model.selectedId(), text(assistantOnly));
}

TEST_F(ConversationsTabModelTest, TheDetailShowsTheMessagesInOrderWithTheirSide)
{
    model.select(text(trip));
    EXPECT_EQ(model.selectedTitle(), QStringLiteral("Plan a trip to Lisbon"));
    // Only the start of the summary is compared; what follows the dot is left open here.
    EXPECT_TRUE(model.selectedSummary().startsWith(QStringLiteral("3 messages · "))) << model.selectedSummary().toStdString();
    const QVariantList messages = model.selectedMessages();
    ASSERT_EQ(messages.size(), 3);
    // The flag tells the sides apart: true for the user's first message, false for the assistant's
    // answer.
    EXPECT_TRUE(messages[0].toMap().value(QStringLiteral("user")).toBool());
    EXPECT_FALSE(messages[1].toMap().value(QStringLiteral("user")).toBool());
    EXPECT_EQ(messages[2].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Make it cheap"));

    model.select(text(assistantOnly));
    EXPECT_TRUE(model.selectedSummary().startsWith(QStringLiteral("1 message · "))) << model.selectedSummary().toStdString();
}

TEST_F(ConversationsTabModelTest, AnAgentsTaskMarkerIsNeverShown)
{
    // This chat is started last, so the append below goes to it. The marker at the end of its text
    // is removed together with the space before it.
    const QUuid report = store.startNew();
    store.append(ChatMessage::make(ChatMessage::Role::Assistant,
                                   QStringLiteral("Your downloads are tidy. [[TASK:130D8583-2FA1-11D2-883F-0016D3CCA427]]"),
                                   clock.now()));
    model.select(text(report));
    const QVariantList messages = model.selectedMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Your downloads are tidy."));
}

TEST_F(ConversationsTabModelTest, DeletingTheOpenConversationReturnsToTheListWithoutIt)
{
    model.select(text(trip));
    // Deleting the open conversation also clears the selection, so the detail never points at a
    // chat that is gone. The remaining row moves up from 1 to 0.
    model.removeSelected();

    EXPECT_EQ(model.selectedId(), QString());
    EXPECT_EQ(rowOf(trip), -1);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(rowOf(assistantOnly), 0);
    EXPECT_FALSE(onDisk().contains(text(trip)));
}

TEST_F(ConversationsTabModelTest, TheDetailFallsBackToTheListWhenItsConversationGoesElsewhere)
{
    model.select(text(trip));
    // The store is emptied directly, not through the model, so the model has to notice the change
    // and drop its own selection.
    store.setConversations({});
    EXPECT_EQ(model.selectedId(), QString());
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace

// The count is of the messages the detail shows: one per bubble, as the pill draws a reply.
TEST_F(ConversationsTabModelTest, TheCountIsOfTheBubblesTheDetailShows)
{
    using Role = ChatMessage::Role;
    struct Case {
        const char *name;
        QList<Role> roles;
    };
    // Neighbouring answers are not merged: the second row holds seven messages and must show and
    // count seven bubbles.
    const Case cases[] = {
        {"one question", {Role::User}},
        {"answers in bubbles",
         {Role::User, Role::Assistant, Role::Assistant, Role::Assistant, Role::User, Role::Assistant, Role::Assistant}},
        {"an assistant's note alone", {Role::Assistant}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new chat for each row becomes the target of append(), so no messages carry over from
        // the row before.
        const QUuid id = store.startNew();
        for (Role role : c.roles)
            store.append(ChatMessage::make(role, QStringLiteral("x"), clock.now()));
        model.select(text(id));
        const int shown = int(model.selectedMessages().size());
        EXPECT_EQ(shown, c.roles.size());
        EXPECT_EQ(cell(rowOf(id), ConversationsTabModel::MessageCountRole).toInt(), shown);
        // The singular is used for exactly one message, so the wording is tied to the same number
        // as the rows and the detail.
        EXPECT_TRUE(model.selectedSummary().startsWith(QString::number(shown) + (shown == 1 ? QStringLiteral(" message · ") : QStringLiteral(" messages · "))))
            << model.selectedSummary().toStdString();
    }
}

// Replies are shown as the pill draws them and titles as words: no Markdown mark is left.
TEST_F(ConversationsTabModelTest, RepliesAreDrawnAsInThePillAndTitlesAreWords)
{
    // The stored title keeps its Markdown; only what is shown is cleaned. The heading and bold
    // marks go, and of the link only its label stays.
    store.setTitle(QStringLiteral("## Sorting lines Here is a **quick** way, see [the docs](https://example.org/sort)"), trip);
    // appendTo() names its conversation. Plain append() would write to the empty chat that was
    // started last.
    store.appendTo(trip, ChatMessage::make(ChatMessage::Role::Assistant,
                                           QStringLiteral("Use **sort**: `sort -u file` ([the docs](https://example.org/sort))"), clock.now()));
    const QString title = QStringLiteral("Sorting lines Here is a quick way, see the docs");
    EXPECT_EQ(cell(rowOf(trip), ConversationsTabModel::DisplayTitleRole).toString(), title);
    model.select(text(trip));
    EXPECT_EQ(model.selectedTitle(), title);
    // A message comes in two forms, plain text and HTML. Both must be free of Markdown marks, but
    // only the HTML keeps the bold, code and link as formatting.
    const QVariantMap reply = model.selectedMessages().constLast().toMap();
    EXPECT_EQ(reply.value(QStringLiteral("text")).toString(), QStringLiteral("Use sort: sort -u file (the docs)"));
    EXPECT_EQ(reply.value(QStringLiteral("html")).toString(),
              QStringLiteral("<span style=\"white-space:pre-wrap\">Use <b>sort</b>: <code>sort -u file</code> "
                             "(<a href=\"https://example.org/sort\">the docs</a>)</span>"));
    // The rename field starts from the cleaned title as well, so committing it unchanged would not
    // bring the marks back.
    model.startRename(text(trip));
    EXPECT_EQ(model.renameInput(), title);
}

// A deletion can be had back within its window: the chat returns to its place, in the file too;
// once the window has passed it stays deleted.
TEST_F(ConversationsTabModelTest, UndoBringsADeletedChatBackIntoItsPlaceAndTheFile)
{
    // The chat sits in the second row, so putting it back at the top would not pass as its old
    // place.
    ASSERT_EQ(rowOf(assistantOnly), 1);
    // A copy taken before the deletion allows the whole conversation to be compared afterwards,
    // not just its id.
    const Conversation before = *store.conversation(assistantOnly);
    model.remove(text(assistantOnly));
    EXPECT_TRUE(model.undoAvailable());
    EXPECT_EQ(model.undoText(), QStringLiteral("Conversation deleted"));
    // The deletion reaches the file without waiting for the undo window, so undo has to write the
    // chat back as well as show it again.
    EXPECT_FALSE(onDisk().contains(text(assistantOnly)));

    model.undo();
    EXPECT_FALSE(model.undoAvailable());
    EXPECT_EQ(rowOf(assistantOnly), 1);
    EXPECT_EQ(store.conversation(assistantOnly), before);
    const QJsonObject saved = onDisk().value(text(assistantOnly));
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved.value(QStringLiteral("messages")).toArray().size(), 1);

    // From the detail too; only the last deletion comes back.
    model.select(text(trip));
    model.removeSelected();
    // A second deletion takes over the single undo offer, so the chat deleted first can no longer
    // be restored.
    model.remove(text(assistantOnly));
    model.undo();
    EXPECT_TRUE(store.conversation(assistantOnly).has_value());
    EXPECT_FALSE(store.conversation(trip).has_value());

    // Held, the offer waits; let go, its window runs out.
    model.setUndoWindow(std::chrono::milliseconds(50));
    model.remove(text(assistantOnly));
    // The hold has to come before the window of 50 ms runs out. The wait of 150 ms is three times
    // as long, so an offer that ignored the hold would be gone by then.
    model.holdUndo(true);
    QTest::qWait(150);
    EXPECT_TRUE(model.undoAvailable());
    model.holdUndo(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.undoAvailable(); }));
    // Once the offer has expired, undo() does nothing, and the conversation stays out of the store
    // and the file.
    model.undo();
    EXPECT_FALSE(store.conversation(assistantOnly).has_value());
    EXPECT_FALSE(onDisk().contains(text(assistantOnly)));
}

// The empty list says "yet" only until a conversation is deleted.
TEST_F(ConversationsTabModelTest, TheEmptyListAfterADeleteSaysNoConversations)
{
    EXPECT_EQ(model.emptyTitle(), QStringLiteral("No conversations yet"));
    // The empty chat has no row, but it is removed by id like the others, so that the store is
    // left with none of the three.
    for (const QUuid &id : {assistantOnly, trip, empty})
        model.remove(text(id));
    EXPECT_EQ(model.count(), 0);
    // The list is empty either way; it is the earlier deletion that changes the wording.
    EXPECT_EQ(model.emptyTitle(), QStringLiteral("No conversations"));
}

