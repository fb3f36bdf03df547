/*
 * Drives the app's stores through real files on a small disk that the tests fill, free and make
 * read-only, and through files nested too deep to read. stores() supplies a table of save
 * functions that take only a root folder and a text, so the same save can run before, during and
 * after a fault and the file be compared byte for byte. Failures are announced through the
 * process-wide SaveFailures object, and the tests gather its messages in a local list while the
 * event loop runs. The nesting test plants a file first and then builds the store on it, since the
 * outcome shows in the folder.
 */
#include "agent/MemoryStore.h"
#include "agent/TaskSupervisor.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/DictationLog.h"
#include "pill/ConversationStore.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/SaveFailures.h"
#include "platform/TextFile.h"
#include "platform/UserDefaults.h"
#include "skills/TriggerStore.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <cerrno>
#include <sys/mount.h>
#include <unistd.h>

namespace {
// A missing or unreadable file gives the same empty result as an empty one. Tests that compare two
// readings therefore first assert that the earlier one has content, or two missing files would
// pass as equal.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One store: where it keeps its file, and one save of it whose text is `text`.
struct StoreCase {
    const char *name;
    // Relative to the root, and it has to match the name that `save` writes to, because the tests
    // read the file back through this field.
    QString file;
    std::function<void(const QString &root, const QString &text)> save;
};

// Stands in for a real agent: it returns a failed outcome without waiting on anything. That is
// enough here, since the tests need the task to reach a finished state, not to succeed.
QCoro::Task<TaskSupervisor::AgentRun> endAtOnce(TaskSupervisor::RunRequest)
{
    co_return TaskSupervisor::AgentRun{BackgroundTaskAgent::Outcome::failed(QStringLiteral("not run")), {}, {}};
}

// Every entry that uses a store object builds it inside the lambda and drops it on return, so no
// text is carried from one phase to the next in memory. The callers read the file as soon as
// `save` returns, so the write must have been made or have failed by then.
QList<StoreCase> stores()
{
    return {
        {"conversations", QStringLiteral("conversations.json"),
         [](const QString &root, const QString &text) {
             ConversationStore store(root + QStringLiteral("/conversations.json"), &Clock::system());
             store.startNew();
             store.append(ChatMessage::make(ChatMessage::Role::User, text, QDateTime::currentDateTimeUtc()));
             // Forces the pending save out now; the file is read right after this lambda returns.
             store.flushPendingSave();
         }},
        {"memory", QStringLiteral("memory.md"),
         [](const QString &root, const QString &text) {
             MemoryStore store(MemoryStore::Services{root, &Clock::system(), nullptr, QStringList{}});
             QString error;
             const bool saved = store.remember(text, &error);
             // Compares the result with the error text instead of expecting success, so the same
             // lambda holds on a full disk (false, with a reason) and on one with room (true, no
             // reason).
             EXPECT_EQ(saved, error.isEmpty());
             // The tool that remembers says what happened, never "remembered" for a fact that is not there.
             EXPECT_EQ(saved, TextFile::readUtf8(store.memoryPath()).value_or(QString()).contains(MemoryStore::cleanFact(text)));
         }},
        {"tasks", QStringLiteral("tasks.json"),
         [](const QString &root, const QString &text) {
             TaskSupervisor::Options options;
             options.storageUrl = root + QStringLiteral("/tasks.json");
             options.runAgent = &endAtOnce;
             TaskSupervisor supervisor(std::move(options));
             const QUuid id = supervisor.spawn(text, QStringLiteral("Job"));
             // Keeps the supervisor alive until the run has ended. The lookup is tested before it
             // is dereferenced, so an id that is not found counts as not finished yet.
             EventLoop::runUntil([&] { return supervisor.task(id) && supervisor.task(id)->isFinished(); });
         }},
        {"defaults", QStringLiteral("defaults.json"),
         [](const QString &root, const QString &text) {
             UserDefaults defaults(root + QStringLiteral("/defaults.json"));
             defaults.setValue(QStringLiteral("note"), text);
         }},
        {"clipboard history", QStringLiteral("clipboard.json"),
         [](const QString &root, const QString &text) {
             ClipboardHistory history(root + QStringLiteral("/clipboard.json"));
             history.record(text, QStringLiteral("dictation"));
         }},
        {"dictation log", QStringLiteral("dictations.json"),
         [](const QString &root, const QString &text) {
             DictationLog log(root + QStringLiteral("/dictations.json"));
             log.append(text, 1.5, std::nullopt);
         }},
        {"message log", QStringLiteral("messages.jsonl"),
         [](const QString &root, const QString &text) {
             // The text goes into the JSON line as it is, without escaping, so callers pass only
             // text that has no quotes, backslashes or line breaks.
             AtomicFile::append(root + QStringLiteral("/messages.jsonl"), "{\"text\":\"" + text.toUtf8() + "\"}\n");
         }},
    };
}
} // namespace

// With the disk full, every store keeps its file as it was, the user is told once, and the
// next save after space comes back writes again.
TEST(FullDisk, EveryStoreKeepsItsFileAndTheUserIsToldOnce)
{
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    QStringList told;
    // Ties the connection to this test: when `listener` goes, the lambda is disconnected from the
    // shared object. It is declared after `told`, so it is destroyed first and the lambda can't
    // run with a dangling reference.
    QObject listener;
    QObject::connect(&SaveFailures::shared(), &SaveFailures::problem, &listener, [&](const QString &message) { told << message; });

    const QList<StoreCase> cases = stores();
    for (const StoreCase &store : cases)
        store.save(disk.root(), QStringLiteral("first words of ") + QString::fromUtf8(store.name));
    QHash<QString, QByteArray> before;
    for (const StoreCase &store : cases) {
        before.insert(store.file, readAll(disk.filePath(store.file)));
        ASSERT_FALSE(before.value(store.file).isEmpty()) << store.name;
    }

    disk.fill();
    // 20,000 bytes take five pages of 4096. A short text could still fit in the unused rest of a
    // file's last page, above all for the log that is appended to, and the save would then succeed
    // on a full disk.
    const QString longer = QString(20000, u'w');
    for (const StoreCase &store : cases) {
        SCOPED_TRACE(store.name);
        store.save(disk.root(), longer);
        EXPECT_EQ(readAll(disk.filePath(store.file)), before.value(store.file));
    }
    EventLoop::runUntil([&] { return !told.isEmpty(); });
    // Seven saves have failed by now. Running on after the first message gives a second one time
    // to arrive, so the comparison below checks for exactly one and not merely for at least one.
    EventLoop::runFor(50);
    EXPECT_EQ(told, QStringList{QStringLiteral("Parlune could not save: the disk is full")});
    // Nothing is left behind by the writes that failed.
    const QStringList leftovers = QDir(disk.root()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".json."));
    // The filter wants something after the extension: a temporary such as `tasks.json.x` would
    // match, while `tasks.json` and `messages.jsonl` do not. Hidden files are listed too, as a
    // temporary name may start with a dot.
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(u' ').toStdString();

    disk.free();
    for (const StoreCase &store : cases) {
        SCOPED_TRACE(store.name);
        store.save(disk.root(), QStringLiteral("after the space came back"));
        EXPECT_TRUE(readAll(disk.filePath(store.file)).contains("after the space came back"));
    }
}

TEST(FullDisk, AFailedWriteReportsItsReasonAndTheOldFileStays)
{
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QString path = disk.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(AtomicFile::replace(path, "kept"));
    // Tests the read and write bits of group and others: mode 0600 passes, 0640 does not.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    disk.fill();
    QString error;
    EXPECT_FALSE(AtomicFile::replace(path, QByteArray(8192, 'n'), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(AtomicFile::append(path, QByteArray(8192, 'n'), &error));
    // "kept" fills 4 bytes of its page, so part of the failed append could have fitted behind it.
    // This holds only if neither call leaves a partial write.
    EXPECT_EQ(readAll(path), QByteArray("kept"));
}

// A store nested far deeper than any the app writes is set aside like a corrupt one, at every
// launch, instead of overflowing the stack while it is read or freed.
TEST(DeeplyNestedStore, IsTreatedAsCorrupt)
{
    QTemporaryDir dir;
    // The brackets balance, so the text is well-formed JSON and its depth of 200,000 is the only
    // thing to object to.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    const QByteArray deepObject = "{\"a\":" + deep + "}";
    // The assertion makes a failed open leave this lambda only, not the test. The file is closed
    // on return, so the bytes are on disk before a store opens it.
    const auto plant = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Both halves are needed: a deleted file would pass the first alone, and a copy left beside
    // the original would pass the second.
    const auto setAside = [&](const QString &name) {
        return !QFile::exists(dir.filePath(name)) && !QDir(dir.path()).entryList({name + QStringLiteral(".corrupt-*")}).isEmpty();
    };

    plant(QStringLiteral("defaults.json"), deepObject);
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
    EXPECT_TRUE(setAside(QStringLiteral("defaults.json")));

    plant(QStringLiteral("conversations.json"), deepObject);
    ConversationStore conversations(dir.filePath(QStringLiteral("conversations.json")), &Clock::system());
    EXPECT_TRUE(conversations.conversations().isEmpty());
    EXPECT_TRUE(setAside(QStringLiteral("conversations.json")));

    plant(QStringLiteral("tasks.json"), deep);
    TaskSupervisor::Options options;
    options.storageUrl = dir.filePath(QStringLiteral("tasks.json"));
    options.runAgent = &endAtOnce;
    TaskSupervisor supervisor(std::move(options));
    EXPECT_TRUE(supervisor.tasks().isEmpty());
    EXPECT_TRUE(setAside(QStringLiteral("tasks.json")));

    plant(QStringLiteral("clipboard.json"), deep);
    ClipboardHistory history(dir.filePath(QStringLiteral("clipboard.json")));
    EXPECT_TRUE(history.entries().isEmpty());
    EXPECT_TRUE(setAside(QStringLiteral("clipboard.json")));

    // Triggers are the user's own file: it stays where it is and the skills tab says what is wrong.
    plant(QStringLiteral("triggers.json"), deep);
    TriggerStore triggers(dir.filePath(QStringLiteral("triggers.json")));
    EXPECT_TRUE(triggers.triggers().isEmpty());
    EXPECT_TRUE(triggers.problem().contains(QLatin1String("nested deeper"))) << triggers.problem().toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("triggers.json"))));
}

// A folder that cannot be written (a home mounted read-only) is told as such, with what to do
// about it, and never as a full disk.
TEST(FullDisk, AReadOnlyFolderIsToldAsReadOnly)
{
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    QList<QStringList> told;
    QObject listener;
    QObject::connect(&SaveFailures::shared(), &SaveFailures::problem, &listener,
                     [&](const QString &message, const QString &advice) { told << QStringList{message, advice}; });
    // Copied out of the list, which is a temporary and gone after this statement. The first entry
    // is the conversation store.
    const StoreCase store = stores().first();
    store.save(disk.root(), QStringLiteral("first words"));
    const QByteArray before = readAll(disk.filePath(store.file));
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(disk.setReadOnly(true));
    store.save(disk.root(), QStringLiteral("later words"));
    EXPECT_EQ(readAll(disk.filePath(store.file)), before);
    // Fatal on purpose: first() below must not be called on an empty list.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told.first().value(0), QStringLiteral("Parlune cannot save: the folder %1 is read-only").arg(disk.root()));
    // The second string is the advice; telling the user to make space would be wrong for a
    // read-only folder.
    EXPECT_FALSE(told.first().value(1).contains(QStringLiteral("space"))) << told.first().value(1).toStdString();

    ASSERT_TRUE(disk.setReadOnly(false));
    store.save(disk.root(), QStringLiteral("after it was writable again"));
    EXPECT_TRUE(readAll(disk.filePath(store.file)).contains("after it was writable again"));
}
