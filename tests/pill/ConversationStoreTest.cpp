/*
 * Drives a ConversationStore against a JSON file in a temporary directory, with a ManualClock
 * supplying the time. Many tests follow one path: leave a file with writeStore(), open() a store
 * on it, change it in memory, flush, then read the file back. Changes reach the disk through a
 * delayed save, so a test must flush, run the event loop or let the store go before it looks at
 * the file. A custom writer takes the place of the file write where a test has to count it, hold
 * it back or make it fail. The later tests start from damaged, dangling or older files.
 */
#include "pill/ChatCodec.h"
#include "pill/ConversationStore.h"

#include "platform/JsonFile.h"

#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <sys/stat.h>

namespace {
using Json = nlohmann::ordered_json;
using Role = ChatMessage::Role;

// A file that is absent or cannot be opened reads as empty bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure therefore
// ends this helper but not the test that called it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    // The store's directory does not exist at the start of a test, and QFile does not create it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Permission bits as the file system has them.
int mode(const QString &path)
{
    // Zeroed, so that a failed stat gives mode 0 and the comparison with 0600 or 0700 fails.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // Drops the file type bits, so files and directories compare by their permissions alone.
    return int(info.st_mode & 0777);
}

// Empty text is not valid JSON, so the parser throws when the file is absent and the test fails
// here.
Json readJson(const QString &path)
{
    return Json::parse(readAll(path).toStdString());
}

// Counts the writes and passes them to the real one.
struct CountingWriter {
    // Shared with the lambda, so the counter stays valid for as long as the writer exists. Atomic
    // because a write can run while the main thread goes on, as the slow write test shows.
    std::shared_ptr<std::atomic<int>> writes = std::make_shared<std::atomic<int>>(0);
    ConversationStore::Writer writer()
    {
        return [writes = writes](const QString &path, const QByteArray &bytes) {
            ++*writes;
            return JsonFile::writeBytes(path, bytes);
        };
    }
    int count() const { return *writes; }
};

class ConversationStoreTest : public testing::Test
{
protected:
    // Lies in a subdirectory that the store itself has to create, which is why the first test can
    // check the directory's mode too.
    QString path() const { return dir.filePath(QStringLiteral("Brenvoll/conversations.json")); }
    // The list can be read as soon as this returns, so a test calls writeStore() before it.
    // Without a writer the store writes the real file.
    std::unique_ptr<ConversationStore> open(ConversationStore::Writer writer = {})
    {
        return std::make_unique<ConversationStore>(path(), &clock, std::move(writer));
    }
    ChatMessage message(Role role, const QString &text, bool streaming = false)
    {
        return ChatMessage::make(role, text, clock.now(), streaming);
    }
    // A conversation as a file would hold it, updated `minutesAgo` before the clock's now.
    Json conversationJson(const char *id, int minutesAgo, const Json &messages = Json::array())
    {
        // Both dates get this value, and a smaller `minutesAgo` means a newer conversation: 5
        // sorts before 30.
        const std::string date = ChatCodec::dateString(clock.now().addSecs(-60 * minutesAgo));
        return Json{{"id", id}, {"createdAt", date}, {"updatedAt", date}, {"messages", messages}};
    }
    // The file a previous run left, with an "activeId" only when one is given.
    void writeStore(const Json &conversations, const char *activeId = nullptr)
    {
        Json document{{"conversations", conversations}};
        if (activeId)
            document["activeId"] = activeId;
        writeAll(path(), QByteArray::fromStdString(document.dump()));
    }
    // QUuid prints lower case letters, so the ids are raised to match idA, idB and idC.
    QStringList ids(const ConversationStore &store) const
    {
        QStringList out;
        for (const Conversation &conversation : store.conversations())
            out << conversation.id.toString(QUuid::WithoutBraces).toUpper();
        return out;
    }

    // The directory and the clock belong to the fixture while stores are locals of a test, so both
    // outlive every store opened on them.
    QTemporaryDir dir;
    ManualClock clock;
};

// Upper case, as the store writes ids; some tests compare these texts directly with the file's.
const char *const idA = "AAAAAAAA-0000-4000-8000-000000000001";
const char *const idB = "BBBBBBBB-0000-4000-8000-000000000002";
const char *const idC = "CCCCCCCC-0000-4000-8000-000000000003";
QUuid uuid(const char *id) { return QUuid::fromString(QLatin1String(id)); }
} // namespace

TEST_F(ConversationStoreTest, FreshInstallStartsEmptyAndTheFirstAppendStartsAChat)
{
    auto store = open();
    EXPECT_TRUE(store->conversations().isEmpty());
    EXPECT_FALSE(store->activeId());
    EXPECT_FALSE(store->active());

    const ChatMessage hello = message(Role::User, QStringLiteral("hello"));
    // No conversation is active yet, so this one call has to create a chat, make it active and put
    // the message in it.
    store->append(hello);
    ASSERT_EQ(store->conversations().size(), 1);
    ASSERT_TRUE(store->active());
    EXPECT_EQ(store->active()->messages, QList<ChatMessage>{hello});
    EXPECT_EQ(store->active()->createdAt, clock.now());

    // The append only scheduled a save; without the flush there would be no file to look at.
    store->flushPendingSave();
    EXPECT_EQ(mode(path()), 0600);
    EXPECT_EQ(mode(QFileInfo(path()).absolutePath()), 0700);
    EXPECT_EQ(ConversationStore::decode(readJson(path())).conversations, store->conversations());
}

TEST_F(ConversationStoreTest, WritesTheSmallStoreByteForByte)
{
    auto store = open();
    const QDateTime now = clock.now();
    ChatMessage question{uuid(idB), Role::User, QStringLiteral(u"Café? ☕️👋🏽"), now, false, {}};
    // The file holds whole seconds and drops the rest: 08:16:40 plus 1,500 ms is written as
    // 08:16:41, not rounded up to :42.
    ChatMessage answer{uuid(idC), Role::Assistant, QStringLiteral("Sure\nnow"), now.addMSecs(1500), false,
                       {QStringLiteral(u"❤️")}};
    store->setConversations({Conversation{uuid(idA), std::nullopt, now, now.addSecs(2), {question, answer}},
                             Conversation{uuid(idC), QStringLiteral("Old"), now, now, {}}});
    store->setActiveId(uuid(idA));
    store->save();
    store->flushPendingSave();

    // The expected text fixes the format: keys in alphabetical order, two spaces of indentation,
    // emoji as plain UTF-8 and no line feed at the end. A conversation without a title has no
    // "title" key, while empty messages and reactions are written as []. In the raw string
    // "Sure\nnow" holds a backslash and an n, the JSON escape for the line feed.
    const QByteArray expected = QStringLiteral(uR"({
  "activeId": "AAAAAAAA-0000-4000-8000-000000000001",
  "conversations": [
    {
      "createdAt": "2027-01-15T08:16:40Z",
      "id": "AAAAAAAA-0000-4000-8000-000000000001",
      "messages": [
        {
          "createdAt": "2027-01-15T08:16:40Z",
          "id": "BBBBBBBB-0000-4000-8000-000000000002",
          "isStreaming": false,
          "reactions": [],
          "role": "user",
          "text": "Café? ☕️👋🏽"
        },
        {
          "createdAt": "2027-01-15T08:16:41Z",
          "id": "CCCCCCCC-0000-4000-8000-000000000003",
          "isStreaming": false,
          "reactions": [
            "❤️"
          ],
          "role": "assistant",
          "text": "Sure\nnow"
        }
      ],
      "updatedAt": "2027-01-15T08:16:42Z"
    },
    {
      "createdAt": "2027-01-15T08:16:40Z",
      "id": "CCCCCCCC-0000-4000-8000-000000000003",
      "messages": [],
      "title": "Old",
      "updatedAt": "2027-01-15T08:16:40Z"
    }
  ]
})")
                                   .toUtf8();
    EXPECT_EQ(readAll(path()), expected);
}

TEST_F(ConversationStoreTest, NoActiveIdMakesTheNewestActiveAndTheListIsSortedNewestFirst)
{
    // A and C are equally old, so their order in the file decides and A stays before C.
    writeStore(Json::array({conversationJson(idA, 30), conversationJson(idB, 5), conversationJson(idC, 30)}));
    auto store = open();
    EXPECT_EQ(ids(*store), (QStringList{QLatin1String(idB), QLatin1String(idA), QLatin1String(idC)}));
    EXPECT_EQ(store->activeId(), uuid(idB));
}

TEST_F(ConversationStoreTest, SwitchToMovesToTheFrontAndIgnoresUnknownIds)
{
    // The active conversation is B although A is newer and stands first, so position and active
    // mark can be told apart.
    writeStore(Json::array({conversationJson(idA, 1), conversationJson(idB, 2)}), idB);
    auto store = open();
    const QList<Conversation> before = store->conversations();

    store->switchTo(uuid(idC));
    EXPECT_EQ(store->conversations(), before);
    EXPECT_EQ(store->activeId(), uuid(idB));
    // A switch that is ignored must not cause a write either.
    EXPECT_FALSE(store->isSavePending());

    store->switchTo(uuid(idA)); // already at the front
    EXPECT_EQ(store->conversations(), before);
    EXPECT_EQ(store->activeId(), uuid(idA));
    // The order did not change here, but the active id is part of the file as well.
    EXPECT_TRUE(store->isSavePending());

    store->switchTo(uuid(idB));
    EXPECT_EQ(ids(*store), (QStringList{QLatin1String(idB), QLatin1String(idA)}));
    // before[1] is B as it was loaded. Switching moves a conversation without counting as an
    // update, so its time is the old one.
    EXPECT_EQ(store->conversations().first().updatedAt, before[1].updatedAt);
}

TEST_F(ConversationStoreTest, AppendInTheMiddleKeepsTheOrderUntilARestart)
{
    // B is in the middle and active, so the append goes to the second row.
    writeStore(Json::array({conversationJson(idA, 1), conversationJson(idB, 2), conversationJson(idC, 3)}), idB);
    {
        // The scope ends without a flush. The reopened store can only see the new message's time
        // if the first store writes its pending change when it is destroyed.
        auto store = open();
        clock.advanceMs(5000);
        store->append(message(Role::User, QStringLiteral("later")));
        EXPECT_EQ(ids(*store), (QStringList{QLatin1String(idA), QLatin1String(idB), QLatin1String(idC)}));
        EXPECT_EQ(store->conversation(uuid(idB))->updatedAt, clock.now());
    }
    // Loading sorts by update time: B, now five seconds past the clock's start, comes before A and
    // C, which are one and three minutes older than that start.
    auto reopened = open();
    EXPECT_EQ(ids(*reopened), (QStringList{QLatin1String(idB), QLatin1String(idA), QLatin1String(idC)}));
}

TEST_F(ConversationStoreTest, ToggleReactionTwiceRestoresTheListAndEveryToggleCounts)
{
    auto store = open();
    ChatMessage reply = message(Role::Assistant, QStringLiteral("done"));
    // Two reactions to begin with, so the steps can show where a reaction is put back and not just
    // whether it is there.
    reply.reactions = {QStringLiteral(u"👍"), QStringLiteral(u"🎉")};
    store->append(reply);
    const QUuid conversationId = *store->activeId();

    // `after` is the whole list expected once the step is done. The steps build on each other, so
    // their order matters.
    struct Step {
        QString emoji;
        QStringList after;
    };
    // A new reaction goes to the end. Toggling the heart twice gives the first list again, but
    // removing and adding the thumbs-up moves it from the front to behind the party popper.
    const QList<Step> steps = {
        {QStringLiteral(u"❤️"), {QStringLiteral(u"👍"), QStringLiteral(u"🎉"), QStringLiteral(u"❤️")}},
        {QStringLiteral(u"❤️"), {QStringLiteral(u"👍"), QStringLiteral(u"🎉")}},
        {QStringLiteral(u"👍"), {QStringLiteral(u"🎉")}},
        {QStringLiteral(u"👍"), {QStringLiteral(u"🎉"), QStringLiteral(u"👍")}},
    };
    for (const Step &step : steps) {
        // A new time for each step, so that a toggle which failed to update the conversation would
        // show the time of the one before.
        clock.advanceMs(1000);
        store->toggleReaction(step.emoji, reply.id);
        EXPECT_EQ(store->active()->messages.first().reactions, step.after);
        EXPECT_EQ(store->conversation(conversationId)->updatedAt, clock.now());
    }
}

TEST_F(ConversationStoreTest, DeletingTheActiveAndTheLastIsWrittenEachTime)
{
    writeStore(Json::array({conversationJson(idA, 1), conversationJson(idB, 2)}), idA);
    auto store = open();
    // Named by the store's own row, which goes away during the call.
    store->deleteConversation(store->conversations().first().id);
    // A was active and is gone, so the remaining conversation takes over.
    EXPECT_EQ(store->activeId(), uuid(idB));
    store->flushPendingSave();
    // Read after the first delete as well, since a later save would hide a missing one.
    EXPECT_EQ(readJson(path())["activeId"], idB);

    store->deleteConversation(uuid(idB));
    EXPECT_FALSE(store->activeId());
    store->flushPendingSave();
    // No active conversation: no "activeId" key at all.
    EXPECT_EQ(readJson(path()), Json::parse(R"({"conversations": []})"));
}

// A deleted conversation put back stands where it stood, as it was, in the file too; one that is
// still there is not doubled.
TEST_F(ConversationStoreTest, ARestoredConversationStandsWhereItStood)
{
    writeStore(Json::array({conversationJson(idA, 1), conversationJson(idB, 2), conversationJson(idC, 3)}), idA);
    auto store = open();
    // A copy, because the store drops its own when the conversation is deleted.
    const Conversation middle = *store->conversation(uuid(idB));
    QSignalSpy inserted(store.get(), &ConversationStore::conversationInserted);
    store->deleteConversation(uuid(idB));
    store->restore(middle, 1);
    // B is back already, so this call does nothing: it neither adds a second B nor moves the first
    // one to row 0.
    store->restore(middle, 0);
    EXPECT_EQ(ids(*store), (QStringList{QLatin1String(idA), QLatin1String(idB), QLatin1String(idC)}));
    EXPECT_EQ(store->conversation(uuid(idB)), middle);
    // One signal for two calls to restore(), with the row of the first.
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.first().first().toInt(), 1);
    store->flushPendingSave();
    // The reopened store sorts by time, so B between A and C also shows that restoring kept its
    // old update time. A new time would have put it first.
    EXPECT_EQ(ids(*open()), (QStringList{QLatin1String(idA), QLatin1String(idB), QLatin1String(idC)}));

    // Its place beyond the end of a list that shrank meanwhile: last.
    const Conversation last = *store->conversation(uuid(idC));
    store->deleteConversation(uuid(idC));
    store->deleteConversation(uuid(idA));
    // Only B is left, so place 2 is past the end and C goes to row 1.
    store->restore(last, 2);
    EXPECT_EQ(ids(*store), (QStringList{QLatin1String(idB), QLatin1String(idC)}));
}

TEST_F(ConversationStoreTest, OperationsOnMissingTargetsChangeNothing)
{
    auto store = open();
    const ChatMessage stray = message(Role::User, QStringLiteral("stray"));
    // Each call names a conversation or message that the empty store does not have. None of them
    // may create one, and none may schedule a save.
    store->appendTo(uuid(idA), stray);
    store->updateMessage(stray.id, QStringLiteral("x"), false);
    store->removeMessage(stray.id);
    store->toggleReaction(QStringLiteral(u"👍"), stray.id);
    store->setTitle(QStringLiteral("t"), uuid(idA));
    store->switchTo(uuid(idA));
    EXPECT_TRUE(store->conversations().isEmpty());
    EXPECT_FALSE(store->isSavePending());

    // A message of a conversation that is not active is out of reach of the active-only forms.
    const ChatMessage reply = message(Role::Assistant, QString(), true);
    store->append(reply);
    const QUuid first = *store->activeId();
    // Clears the pending save of the append, and the flush after startNew() does the same for the
    // new chat. The last check of isSavePending() then answers for the two late calls alone.
    store->flushPendingSave();
    store->startNew();
    store->flushPendingSave();
    const Conversation before = *store->conversation(first);
    // Without a conversation id the message is looked up in the active chat, which is now the new
    // empty one, so the reply in the first chat stays as it was.
    store->updateMessage(reply.id, QStringLiteral("late"), false);
    store->toggleReaction(QStringLiteral(u"👍"), reply.id);
    EXPECT_EQ(*store->conversation(first), before);
    EXPECT_FALSE(store->isSavePending());
}

TEST_F(ConversationStoreTest, ATurnFinishesInItsOwnChatAfterTheUserSwitched)
{
    auto store = open();
    const ChatMessage reply = message(Role::Assistant, QString(), true);
    store->append(reply);
    const QUuid turnChat = *store->activeId();
    // Makes another chat active while the reply is still streaming in the first.
    store->startNew();

    // Connected after the setup, so that it records nothing but the update below. The lambda runs
    // during the emit, and the list is filled when updateMessage() returns.
    QList<std::pair<QUuid, QUuid>> changedRows;
    QObject::connect(store.get(), &ConversationStore::messageChanged,
                     [&](const QUuid &c, const QUuid &m) { changedRows.append({c, m}); });
    clock.advanceMs(2000);
    // With the conversation id given, the message is found although its chat is not active.
    store->updateMessage(turnChat, reply.id, QStringLiteral("Here it is"), false);
    // A copy of the state before the removal; its time is compared with the one afterwards.
    const Conversation chat = *store->conversation(turnChat);
    EXPECT_EQ(chat.messages.first().text, QStringLiteral("Here it is"));
    EXPECT_FALSE(chat.messages.first().isStreaming);
    EXPECT_EQ(chat.updatedAt, clock.now());
    EXPECT_EQ(changedRows, (QList<std::pair<QUuid, QUuid>>{{turnChat, reply.id}}));
    EXPECT_NE(store->conversations().first().id, turnChat); // the order stays

    // Moves the clock on, so a removal that touched the update time would be noticed.
    clock.advanceMs(2000);
    QList<int> removedRows;
    QObject::connect(store.get(), &ConversationStore::messageRemoved,
                     [&](const QUuid &, int row) { removedRows.append(row); });
    store->removeMessage(turnChat, reply.id);
    EXPECT_TRUE(store->conversation(turnChat)->messages.isEmpty());
    EXPECT_EQ(store->conversation(turnChat)->updatedAt, chat.updatedAt); // removing is not an update
    EXPECT_EQ(removedRows, QList<int>{0});
}

TEST_F(ConversationStoreTest, SignalsNameTheRowsThatChanged)
{
    auto store = open();
    // All signals write into one list, which makes their order part of the test and not just their
    // number.
    QStringList events;
    QObject::connect(store.get(), &ConversationStore::conversationInserted,
                     [&](int row) { events << QStringLiteral("conversation+%1").arg(row); });
    QObject::connect(store.get(), &ConversationStore::conversationMoved,
                     [&](int from, int to) { events << QStringLiteral("conversation%1>%2").arg(from).arg(to); });
    QObject::connect(store.get(), &ConversationStore::conversationRemoved,
                     [&](int row) { events << QStringLiteral("conversation-%1").arg(row); });
    QObject::connect(store.get(), &ConversationStore::messageInserted,
                     [&](const QUuid &, int row) { events << QStringLiteral("message+%1").arg(row); });
    QObject::connect(store.get(), &ConversationStore::activeIdChanged, [&] { events << QStringLiteral("active"); });

    store->append(message(Role::User, QStringLiteral("a")));
    const QUuid first = *store->activeId();
    store->append(message(Role::Assistant, QStringLiteral("b")));
    store->startNew();
    store->switchTo(first);
    store->deleteConversation(first);
    // The first append gives conversation, active and message in that order, so a listener knows
    // the chat before its message arrives. The second gives only "message+1". Switching reports
    // the active id before the move from row 1 to 0, and deleting reports the removed row before
    // the active id changes.
    EXPECT_EQ(events, (QStringList{QStringLiteral("conversation+0"), QStringLiteral("active"),
                                   QStringLiteral("message+0"), QStringLiteral("message+1"),
                                   QStringLiteral("conversation+0"), QStringLiteral("active"),
                                   QStringLiteral("active"), QStringLiteral("conversation1>0"),
                                   QStringLiteral("conversation-0"), QStringLiteral("active")}));
}

TEST_F(ConversationStoreTest, SetTitleTrimsAndLeavesTheTimeAlone)
{
    auto store = open();
    const QUuid id = store->startNew();
    const QDateTime updated = store->active()->updatedAt;
    // Without this step an updated time could not be told from the old one.
    clock.advanceMs(1000);
    store->setTitle(QStringLiteral("  Trip to Oslo \n"), id);
    EXPECT_EQ(store->active()->title, QStringLiteral("Trip to Oslo"));
    EXPECT_EQ(store->active()->updatedAt, updated);

    // A title model that answers at length gives a title of one short line, cut at whole characters.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    // The ellipsis counts towards the limit: maxTitleLength - 1 whole emoji and the ellipsis make
    // maxTitleLength characters. Each emoji takes four UTF-16 units, so counting units would cut
    // far too early or inside one.
    store->setTitle(thumbs.repeated(4600), id);
    EXPECT_EQ(store->active()->title, thumbs.repeated(ConversationStore::maxTitleLength - 1) + QStringLiteral("…"));
    // Exactly at the limit, so nothing is cut and no ellipsis is added.
    store->setTitle(QString(ConversationStore::maxTitleLength, u'x'), id);
    EXPECT_EQ(store->active()->title, QString(ConversationStore::maxTitleLength, u'x'));
}

TEST_F(ConversationStoreTest, TwoSavesCloseTogetherMakeOneWrite)
{
    CountingWriter writer;
    auto store = open(writer.writer());
    store->startNew();
    // Shorter than the debounce, so the save that startNew() scheduled is still waiting when the
    // append asks for another.
    EventLoop::runFor(100);
    store->append(message(Role::User, QStringLiteral("second")));
    EXPECT_EQ(writer.count(), 0);
    ASSERT_TRUE(EventLoop::runUntil([&] { return writer.count() > 0; }));
    // Waits well past one more debounce, so that a second write would have had time to happen and
    // be counted.
    EventLoop::runFor(2 * ConversationStore::saveDebounceMs);
    EXPECT_EQ(writer.count(), 1);
    EXPECT_EQ(ConversationStore::decode(readJson(path())).conversations, store->conversations());
}

TEST_F(ConversationStoreTest, AChangeDuringASlowWriteEndsUpInTheFile)
{
    std::promise<void> release;
    // A shared_future can be copied, which lets the writer lambda keep its own and still be copied
    // itself.
    std::shared_future<void> released = release.get_future().share();
    auto entered = std::make_shared<std::atomic<int>>(0);
    auto store = open([released, entered](const QString &path, const QByteArray &bytes) {
        // Only the first write waits; later ones go straight through.
        if (++*entered == 1)
            released.wait();
        return JsonFile::writeBytes(path, bytes);
    });

    store->append(message(Role::User, QStringLiteral("first")));
    // The first write has to be under way before the second append. Otherwise both messages would
    // go out in a single write and the test would show nothing.
    ASSERT_TRUE(EventLoop::runUntil([&] { return *entered == 1; }));
    // The first write is held; the main thread goes on and a newer state is flushed behind it.
    store->append(message(Role::Assistant, QStringLiteral("newest")));
    // The second save has been handed on by the debounce timer while the first is still held.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !store->isSavePending(); }));
    // Must come before the flush, which waits for the writes to finish and would otherwise wait
    // for the held one forever.
    release.set_value();
    store->flushPendingSave();

    const auto saved = ConversationStore::decode(readJson(path()));
    ASSERT_EQ(saved.conversations.size(), 1);
    // Two messages mean that the newer state was written last and not overwritten by the older
    // one.
    ASSERT_EQ(saved.conversations.first().messages.size(), 2);
    EXPECT_EQ(saved.conversations.first().messages.last().text, QStringLiteral("newest"));
}

TEST_F(ConversationStoreTest, AQuitWithinTheDebounceStillWritesTheChange)
{
    auto store = open();
    store->append(message(Role::User, QStringLiteral("just before quitting")));
    ASSERT_TRUE(store->isSavePending());
    // Emits the signal without ending the application. The direct connection runs the handlers
    // inside this call, so the file can be read right after it, with no flush.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_FALSE(store->isSavePending());
    const auto saved = ConversationStore::decode(readJson(path()));
    ASSERT_EQ(saved.conversations.size(), 1);
    EXPECT_EQ(saved.conversations.first().messages.first().text, QStringLiteral("just before quitting"));
}

TEST_F(ConversationStoreTest, AFailedWriteIsLoggedAndMemoryIsKept)
{
    LogCapture log;
    // A writer reports failure by returning false. Nothing reaches the disk here, so the log and
    // the list in memory are what is left to check.
    auto store = open([](const QString &, const QByteArray &) { return false; });
    store->append(message(Role::User, QStringLiteral("kept")));
    store->flushPendingSave();
    EXPECT_EQ(log.startingWith(QStringLiteral("Brenvoll ConversationStore: save failed — ")).size(), 1);
    EXPECT_EQ(store->active()->messages.first().text, QStringLiteral("kept"));
}

// --- Files the store must not lose ---

namespace {
struct CorruptCase {
    const char *name;
    // The file's exact content, which must be found again byte for byte in the file set aside.
    QByteArray bytes;
};
} // namespace

// Takes the parameter from WithParamInterface because the fixture is already a testing::Test;
// TestWithParam would bring in a second one.
class CorruptConversationsFile : public ConversationStoreTest, public testing::WithParamInterface<CorruptCase>
{
};

TEST_P(CorruptConversationsFile, IsSetAsideUnchangedAndTheStoreStartsEmpty)
{
    writeAll(path(), GetParam().bytes);
    LogCapture log;
    auto store = open();
    EXPECT_TRUE(store->conversations().isEmpty());
    EXPECT_FALSE(store->activeId());
    EXPECT_EQ(log.startingWith(QStringLiteral("conversations.json decode failed: ")).size(), 1);

    // The name set aside ends in a varying part, so it is found by pattern, and there must be
    // exactly one.
    const QStringList aside = QDir(QFileInfo(path()).absolutePath())
                                  .entryList({QStringLiteral("conversations.json.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(path()).absolutePath() + QLatin1Char('/') + aside.first()), GetParam().bytes);
    // The damaged file was moved and not copied, which leaves its name free for the next save.
    EXPECT_FALSE(QFile::exists(path()));

    // Saving works normally after a rejected file and uses the original name again.
    store->append(message(Role::User, QStringLiteral("fresh start")));
    store->flushPendingSave();
    EXPECT_EQ(ConversationStore::decode(readJson(path())).conversations, store->conversations());
}

// The cases fail at different depths: text cut off in the middle, a list at the top level, an
// object without "conversations", and valid JSON with one unknown role. That single message is
// enough to reject the whole file.
INSTANTIATE_TEST_SUITE_P(
    ConversationStore, CorruptConversationsFile,
    testing::Values(
        CorruptCase{"unknownRole",
                    R"({"conversations": [{"id": "AAAAAAAA-0000-4000-8000-000000000001",
                        "createdAt": "2027-01-15T08:16:40Z", "updatedAt": "2027-01-15T08:16:40Z",
                        "messages": [{"id": "BBBBBBBB-0000-4000-8000-000000000002", "role": "system",
                        "text": "x", "createdAt": "2027-01-15T08:16:40Z"}]}]})"},
        CorruptCase{"notJson", "{\"conversations\": [ {\"id\": "},
        CorruptCase{"missingConversations", R"({"activeId": "AAAAAAAA-0000-4000-8000-000000000001"})"},
        CorruptCase{"notAnObject", "[]"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConversationStoreTest, ADanglingActiveIdFallsBackToTheFirstAndAppendLands)
{
    // The active id C is not in the list. Sorting puts B, one minute old, before A, so the
    // fallback is the first after sorting and not the first in the file.
    writeStore(Json::array({conversationJson(idA, 10), conversationJson(idB, 1)}), idC);
    auto store = open();
    EXPECT_EQ(store->activeId(), uuid(idB));
    store->append(message(Role::User, QStringLiteral("still here")));
    EXPECT_EQ(store->conversation(uuid(idB))->messages.size(), 1);
    // The message went into B, and no chat was made for the missing C.
    EXPECT_EQ(store->conversations().size(), 2);

    // Set at run time to a conversation that is gone: the next message starts a new chat.
    store->setActiveId(uuid(idC));
    store->append(message(Role::User, QStringLiteral("new chat")));
    // Unlike switchTo(), setActiveId() takes an id that is not in the list. No active conversation
    // is found for it, so the append starts a third one.
    EXPECT_EQ(store->conversations().size(), 3);
    EXPECT_EQ(store->active()->messages.first().text, QStringLiteral("new chat"));
}

TEST_F(ConversationStoreTest, AReplyCutOffByAQuitIsNotStreamingAfterLoad)
{
    const Json streaming = {{"id", idB},         {"role", "assistant"}, {"text", "Half a rep"},
                            {"createdAt", "2027-01-15T08:16:40Z"}, {"isStreaming", true}};
    // No active id is given, so the only conversation becomes the active one and active() can be
    // used below.
    writeStore(Json::array({conversationJson(idA, 1, Json::array({streaming}))}));
    auto store = open();
    ASSERT_EQ(store->active()->messages.size(), 1);
    // Nothing continues the reply after a restart, so the flag is cleared on load while the
    // partial text is kept.
    EXPECT_FALSE(store->active()->messages.first().isStreaming);
    EXPECT_EQ(store->active()->messages.first().text, QStringLiteral("Half a rep"));
}

TEST_F(ConversationStoreTest, AnUnansweredQuestionStaysMarkedAfterAReloadAndAnOlderFileLoadsUnmarked)
{
    // Has no "isStreaming", "reactions" or "unanswered" key; a message loads without them.
    const Json question = {{"id", idB}, {"role", "user"}, {"text", "Will it rain?"}, {"createdAt", "2027-01-15T08:16:40Z"}};
    const Json answered = {{"id", idC}, {"role", "user"}, {"text", "Hello"}, {"createdAt", "2027-01-15T08:16:30Z"}};
    writeStore(Json::array({conversationJson(idA, 1, Json::array({answered, question}))}));
    {
        auto store = open();
        ASSERT_EQ(store->active()->messages.size(), 2);
        EXPECT_FALSE(store->active()->messages.at(0).unanswered);
        // The last message is a question without a reply, yet loading does not mark it: the mark
        // comes from markUnanswered() or from the file.
        EXPECT_FALSE(store->active()->messages.at(1).unanswered);
        store->markUnanswered(uuid(idA), uuid(idB));
        store->flushPendingSave();
    }
    const Json written = readJson(path());
    const Json &messages = written["conversations"][0]["messages"];
    // The key is written only when the mark is set, so other messages look the same as before.
    EXPECT_FALSE(messages[0].contains("unanswered"));
    EXPECT_EQ(messages[1]["unanswered"], true);

    auto reloaded = open();
    ASSERT_EQ(reloaded->active()->messages.size(), 2);
    EXPECT_FALSE(reloaded->active()->messages.at(0).unanswered);
    EXPECT_TRUE(reloaded->active()->messages.at(1).unanswered);
}
