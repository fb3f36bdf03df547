// The conversations as list rows over a real store: rows follow the store in place, and only a
// change of what a row shows is reported.
#include "pill/ConversationListModel.h"
#include "pill/ConversationStore.h"

#include "support/ManualClock.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
using Role = ChatMessage::Role;

class ConversationListModelTest : public testing::Test
{
protected:
    ConversationListModelTest()
        : store(dir.filePath(QStringLiteral("conversations.json")), &clock)
        , model(&store)
        , tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
    }

    // A chat with one message: the user's text, or the assistant's note when none is given.
    QUuid chat(const QString &firstUserText = {})
    {
        const QUuid id = store.startNew();
        if (firstUserText.isEmpty())
            store.appendTo(id, ChatMessage::make(Role::Assistant, QStringLiteral("Interview mode: no microphone"), clock.now()));
        else
            store.appendTo(id, ChatMessage::make(Role::User, firstUserText, clock.now()));
        return id;
    }
    QVariant at(int row, ConversationListModel::Role role) const { return model.data(model.index(row), role); }
    QStringList titles() const
    {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(at(row, ConversationListModel::DisplayTitleRole).toString());
        return shown;
    }
    QStringList storeTitles() const
    {
        QStringList shown;
        for (const Conversation &conversation : store.conversations())
            shown.append(conversation.displayTitle());
        return shown;
    }

    QTemporaryDir dir;
    ManualClock clock;
    ConversationStore store;
    ConversationListModel model;
    QAbstractItemModelTester tester;
};

TEST_F(ConversationListModelTest, RowsCarryIdTitlesAndTheActiveMark)
{
    const QUuid untitled = chat();
    const QUuid named = chat(QStringLiteral("How do I resize a partition?"));
    store.setTitle(QStringLiteral("Disks"), named);
    store.switchTo(untitled);

    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(at(0, ConversationListModel::IdRole).toString(), untitled.toString(QUuid::WithoutBraces));
    EXPECT_FALSE(at(0, ConversationListModel::TitleRole).isValid());
    EXPECT_EQ(at(0, ConversationListModel::FallbackTitleRole).toString(), QStringLiteral("New chat"));
    EXPECT_EQ(at(0, ConversationListModel::DisplayTitleRole).toString(), QStringLiteral("New chat"));
    EXPECT_TRUE(at(0, ConversationListModel::ActiveRole).toBool());
    EXPECT_EQ(at(1, ConversationListModel::TitleRole).toString(), QStringLiteral("Disks"));
    EXPECT_EQ(at(1, ConversationListModel::FallbackTitleRole).toString(), QStringLiteral("How do I resize a partition?"));
    EXPECT_EQ(at(1, ConversationListModel::DisplayTitleRole).toString(), QStringLiteral("Disks"));
    EXPECT_FALSE(at(1, ConversationListModel::ActiveRole).toBool());
    EXPECT_EQ(model.indexOf(named.toString()), 1);
}

TEST_F(ConversationListModelTest, StoreChangesArriveInPlaceWithoutReset)
{
    const QUuid a = chat(QStringLiteral("a"));
    const QUuid b = chat(QStringLiteral("b"));
    const QUuid c = chat(QStringLiteral("c"));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    store.switchTo(a);
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(titles(), storeTitles());
    store.deleteConversation(b);
    EXPECT_EQ(removals.count(), 1);
    chat(QStringLiteral("d"));
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(titles(), storeTitles());
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model.indexOf(c.toString()), 2);
}

TEST_F(ConversationListModelTest, OnlyAShownChangeIsReported)
{
    const QUuid older = chat(QStringLiteral("older"));
    const QUuid id = store.startNew();
    const ChatMessage reply = ChatMessage::make(Role::Assistant, QString(), clock.now(), true);
    store.appendTo(id, reply);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    auto rowsChanged = [&] {
        QList<int> rows;
        for (const QList<QVariant> &change : changes)
            rows.append(change.at(0).toModelIndex().row());
        changes.clear();
        return rows;
    };

    // A reply streaming in shows nowhere in the list.
    store.updateMessage(id, reply.id, QStringLiteral("Hel"), true);
    store.updateMessage(id, reply.id, QStringLiteral("Hello"), false);
    EXPECT_EQ(rowsChanged(), QList<int>{});
    // The first user message becomes the fallback title.
    store.appendTo(id, ChatMessage::make(Role::User, QStringLiteral("Plan my week"), clock.now()));
    EXPECT_EQ(rowsChanged(), QList<int>{0});
    EXPECT_EQ(at(0, ConversationListModel::DisplayTitleRole).toString(), QStringLiteral("Plan my week"));
    // A title change is one change of its row.
    store.setTitle(QStringLiteral("Week plan"), older);
    EXPECT_EQ(rowsChanged(), QList<int>{1});
    EXPECT_EQ(at(1, ConversationListModel::DisplayTitleRole).toString(), QStringLiteral("Week plan"));
    // The active mark leaves one row and reaches another.
    store.setActiveId(older);
    QList<int> activeRows = rowsChanged();
    std::sort(activeRows.begin(), activeRows.end());
    EXPECT_EQ(activeRows, (QList<int>{0, 1}));
    EXPECT_TRUE(at(1, ConversationListModel::ActiveRole).toBool());
    EXPECT_FALSE(at(0, ConversationListModel::ActiveRole).toBool());
}

TEST_F(ConversationListModelTest, AReplacedListIsReadAgain)
{
    chat(QStringLiteral("a"));
    const QList<ChatMessage> note{ChatMessage::make(Role::Assistant, QStringLiteral("Hello"), clock.now())};
    const Conversation imported{QUuid::createUuid(), QStringLiteral("Imported"), clock.now(), clock.now(), note};
    const Conversation untitled{QUuid::createUuid(), std::nullopt, clock.now(), clock.now(), note};
    const Conversation empty{QUuid::createUuid(), std::nullopt, clock.now(), clock.now(), {}};
    store.setConversations({imported, empty, untitled});
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Imported"), QStringLiteral("New chat")}));
}

// A new chat has no row until its first message: "New chat" pressed and left adds nothing to
// the list. The row then comes in at the chat's place, and goes when its last message does.
TEST_F(ConversationListModelTest, ANewChatJoinsTheListWithItsFirstMessage)
{
    const QUuid older = chat(QStringLiteral("older"));
    const QUuid oldest = chat(QStringLiteral("oldest"));
    store.switchTo(older);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    const QUuid fresh = store.startNew();
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.indexOf(fresh.toString()), -1);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("older"), QStringLiteral("oldest")}));
    // The active mark left the listed rows for the new chat.
    EXPECT_FALSE(at(0, ConversationListModel::ActiveRole).toBool());
    EXPECT_EQ(inserts.count(), 0);

    // Another new chat, then back to the first empty one: still no rows, nothing moved in sight.
    const QUuid second = store.startNew();
    store.switchTo(fresh);
    EXPECT_EQ(model.count(), 2);

    const ChatMessage question = ChatMessage::make(Role::User, QStringLiteral("Plan my week"), clock.now());
    store.append(question);
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Plan my week"), QStringLiteral("older"), QStringLiteral("oldest")}));
    EXPECT_TRUE(at(0, ConversationListModel::ActiveRole).toBool());

    // A message into a chat further down the store's list comes in at its place.
    store.switchTo(oldest);
    store.appendTo(second, ChatMessage::make(Role::User, QStringLiteral("second"), clock.now()));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("oldest"), QStringLiteral("Plan my week"), QStringLiteral("second"),
                                     QStringLiteral("older")}));
    EXPECT_EQ(titles(), storeTitles());

    store.switchTo(fresh);
    store.removeMessage(question.id);
    EXPECT_EQ(model.indexOf(fresh.toString()), -1);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("oldest"), QStringLiteral("second"), QStringLiteral("older")}));
    EXPECT_EQ(resets.count(), 0);
}

} // namespace
