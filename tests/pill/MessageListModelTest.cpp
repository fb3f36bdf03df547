/*
 * Changes a conversation store and checks what a view would see through the model: rows, roles and
 * signals. The model follows the active conversation, so the tests act mostly on the store and
 * read the outcome back from the model. Signal spies tell an update in place from a full reset,
 * which a correct row count alone would not reveal.
 */
#include "pill/ConversationStore.h"
#include "pill/MessageListModel.h"

#include "support/ManualClock.h"
#include "support/QStringPrinter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The order of the members matters, since they are built from top to bottom and destroyed in
// reverse: the store needs the directory and the clock, the model needs the store, and the tester
// and spies need the model. GoogleTest builds a new fixture for each test, so signal counts start
// afresh.
class MessageListModelTest : public testing::Test
{
protected:
    QString text(int row) const { return rows.data(rows.index(row), MessageListModel::TextRole).toString(); }
    QVariant at(int row, MessageListModel::Role role) const { return rows.data(rows.index(row), role); }

    QTemporaryDir dir;
    ManualClock clock;
    ConversationStore store{dir.filePath(QStringLiteral("conversations.json")), &clock};
    MessageListModel rows{&store};
    // Watches the model's signals and checks its consistency on each change; in Fatal mode a
    // violation ends the test program instead of only logging a warning.
    QAbstractItemModelTester tester{&rows, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy resets{&rows, &QAbstractItemModel::modelReset};
    QSignalSpy inserts{&rows, &QAbstractItemModel::rowsInserted};
    QSignalSpy changes{&rows, &QAbstractItemModel::dataChanged};
};
} // namespace

TEST_F(MessageListModelTest, AStreamedReplyChangesItsRowInPlaceAndOnlyASwitchResets)
{
    const QDateTime now = clock.now();
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("hi"), now));
    // Safe to dereference only after the append, which leaves a conversation active. Resets up to
    // this point are cleared next, so that the counts below cover the reply alone.
    const QUuid first = *store.activeId();
    resets.clear();
    // The reply starts empty and still in progress, the state in which its row shows dots.
    ChatMessage reply = ChatMessage::make(ChatMessage::Role::Assistant, QString(), now, true);
    store.append(reply);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_TRUE(at(1, MessageListModel::ShowsDotsRole).toBool());
    EXPECT_TRUE(at(0, MessageListModel::IsUserRole).toBool());

    const int insertsBefore = int(inserts.size());
    store.updateMessage(reply.id, QStringLiteral("**Hel"), true);
    store.updateMessage(reply.id, QStringLiteral("**Hello**"), false);
    // One change signal for each update: the two are not merged, and neither inserts a row.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.last().at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(int(inserts.size()), insertsBefore);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(at(1, MessageListModel::HtmlRole).toString(), QStringLiteral("<span style=\"white-space:pre-wrap\"><b>Hello</b></span>"));
    EXPECT_FALSE(at(1, MessageListModel::ShowsDotsRole).toBool());

    // Another conversation's messages do not show here.
    store.startNew();
    ASSERT_EQ(resets.size(), 1);
    EXPECT_EQ(rows.rowCount(), 0);
    store.appendTo(first, ChatMessage::make(ChatMessage::Role::User, QStringLiteral("elsewhere"), now));
    EXPECT_EQ(rows.rowCount(), 0);
    store.switchTo(first);
    EXPECT_EQ(resets.size(), 2);
    // Three rows: "hi", the reply, and the message added while another conversation was active.
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(text(2), QStringLiteral("elsewhere"));
}

TEST_F(MessageListModelTest, ReactionsAndRemovalsReachTheirRows)
{
    const ChatMessage a = ChatMessage::make(ChatMessage::Role::User, QStringLiteral("a"), clock.now());
    const ChatMessage b = ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("b [[TASK:1b4e28ba-2fa1-11d2-883f-0016d3cca427]]"), clock.now());
    store.append(a);
    store.append(b);
    EXPECT_EQ(at(1, MessageListModel::TaskIdRole).toString(), QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));

    // The model takes and returns message ids as text without braces, so the default form of
    // toString would not match.
    const QString id = b.id.toString(QUuid::WithoutBraces);
    rows.toggleReaction(QStringLiteral("👍"), id);
    EXPECT_EQ(at(1, MessageListModel::ReactionsRole).toStringList(), QStringList{QStringLiteral("👍")});
    rows.toggleReaction(QStringLiteral("👍"), id);
    EXPECT_TRUE(at(1, MessageListModel::ReactionsRole).toStringList().isEmpty());
    rows.toggleReaction(QString(), id); // the picker's empty answer changes nothing
    EXPECT_TRUE(store.active()->messages.at(1).reactions.isEmpty());

    store.removeMessage(a.id);
    ASSERT_EQ(rows.rowCount(), 1);
    // With the first message gone, the second moves up from row 1 to row 0.
    EXPECT_EQ(at(0, MessageListModel::IdRole).toString(), id);
}

TEST_F(MessageListModelTest, AnEntranceIsClaimedOncePerMessageAndNotForLoadedOnes)
{
    const ChatMessage old = ChatMessage::make(ChatMessage::Role::User, QStringLiteral("old"), clock.now());
    store.append(old);
    const QUuid conversation = *store.activeId();
    // Leaving and coming back makes the model load the old message by a reset instead of receiving
    // it as an append, so it has no entrance to claim.
    store.startNew();
    store.switchTo(conversation);
    EXPECT_FALSE(rows.claimEntrance(old.id.toString(QUuid::WithoutBraces)));

    const ChatMessage fresh = ChatMessage::make(ChatMessage::Role::Assistant, QStringLiteral("new"), clock.now());
    store.append(fresh);
    // The first claim uses the entrance up, so the same call on the next line gets false.
    EXPECT_TRUE(rows.claimEntrance(fresh.id.toString(QUuid::WithoutBraces)));
    EXPECT_FALSE(rows.claimEntrance(fresh.id.toString(QUuid::WithoutBraces)));
}
