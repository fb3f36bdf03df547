/*
 * Exercises the agent's file tools against a real directory tree in a temporary home: listing,
 * moving, creating, sorting, reading text and recalling past actions. The fixture builds one
 * action log, one tool set and one dispatcher over them, so most tests send JSON through the
 * dispatcher, compare the exact reply text, and then look at the disk and the log. Tests that need
 * a hook before the move or an extra media root build a second tool set on the same log and call
 * it directly. The later tests change the tree from another thread while a tool works, and check
 * that nothing lands in, or is read from, a folder outside the allowed ones.
 */
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "tools/FileActionLog.h"
#include "tools/FileMover.h"
#include "tools/FileTools.h"
#include "tools/LocalTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using json = nlohmann::json;
using Entry = FileActionLog::Entry;

namespace {
// The one-byte default is what the listing test sees as "1B". The function returns void because
// the ASSERT macros need that; a failed one leaves only this helper, and the calling test carries
// on.
void write(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Yields "<missing>" when the file cannot be opened, so an absent file differs from an empty one
// in a failed comparison.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Follows symlinks, so a link whose target is gone counts as absent.
bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

// Sets the access time 100 seconds before the modification time, so code that mixes up the two
// gives a visibly different result. With AT_SYMLINK_NOFOLLOW a symlink's own times are changed,
// not those of its target.
void setTimes(const QString &path, qint64 seconds, long nanoseconds)
{
    const timespec times[2] = {{seconds - 100, 5}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Members are initialised in the order they are declared, and each builds on earlier ones: home
// needs dir, log needs home, tools needs log and home, and localTools keeps the address of tools.
// Reordering them would hand out objects that are not yet built.
class FileToolsTest : public ::testing::Test
{
protected:
    // Each tool set made here writes to the fixture's one log, so a test can check log entries
    // whichever set it used. The hook receives the destination path just before a move, which lets
    // a test change the disk at that moment; media adds roots outside the home.
    FileTools makeTools(std::function<void(const QString &)> beforeMove = {}, QStringList media = {})
    {
        return FileTools(FileTools::Services{&log, PathPolicy(PathPolicy::Roots{home, QStringLiteral("parlune-test"), media, {data + QStringLiteral("/Skills")}, {data},
                                                                                {home + QStringLiteral("/bin")}, {home + QStringLiteral("/Desktop")}}),
                                             std::move(beforeMove)});
    }

    // Goes through the dispatcher as an agent's call would and waits for the reply. Without a task
    // id, the context passes none on.
    QString run(const char *tool, json input, std::optional<QString> taskId = std::nullopt)
    {
        return EventLoop::await(localTools.dispatch(QString::fromLatin1(tool), std::move(input), ToolContext{taskId, {}, {}}));
    }

    QString at(const char *relative) const { return home + QLatin1Char('/') + QLatin1String(relative); }

    QTemporaryDir dir;
    // The folder is made first because canonicalFilePath() gives an empty string for a path that
    // does not exist. The canonical form matters where the temporary directory is itself reached
    // through a symlink: the replies are compared with paths built from this one.
    QString home = [this] {
        QDir().mkpath(dir.filePath(QStringLiteral("home")));
        return QFileInfo(dir.filePath(QStringLiteral("home"))).canonicalFilePath();
    }();
    // Its Skills folder is passed as a separate root: the tests read a file from there, while
    // creating a folder in it is refused.
    QString data = home + QStringLiteral("/.local/share/Parlune");
    FileActionLog log{home + QStringLiteral("/.local/share/Brenvoll/file_actions.log.jsonl")};
    FileTools tools = makeTools();
    LocalTools localTools{LocalTools::Services{nullptr, &tools}};
};
} // namespace

// The unit is chosen from the byte count before rounding. 1048575 is one byte short of a megabyte,
// so it stays in KB and rounds up to 1024KB; likewise 1073741823 gives 1024.0MB. KB has no
// decimals (1536 / 1024 = 1.5, shown as 2KB), MB has one and GB two.
TEST_F(FileToolsTest, ByteFormat)
{
    const QList<QPair<qint64, QString>> cases{
        {0, QStringLiteral("0B")},          {512, QStringLiteral("512B")},       {1023, QStringLiteral("1023B")},
        {1024, QStringLiteral("1KB")},      {1536, QStringLiteral("2KB")},       {1048575, QStringLiteral("1024KB")},
        {1048576, QStringLiteral("1.0MB")}, {1073741823, QStringLiteral("1024.0MB")}, {1073741824, QStringLiteral("1.00GB")},
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(FileTools::byteFormat(bytes), expected) << bytes;
}

TEST_F(FileToolsTest, ListDir)
{
    QDir().mkpath(at("Empty"));
    EXPECT_EQ(run("list_dir", {{"path", at("Empty").toStdString()}}), QStringLiteral("path: ") + at("Empty") + QStringLiteral(" (0 entries)"));

    // The names show that sorting ignores case: by character code, Banana would come before apple.
    // The .DS_Store file is left out of both the lines and the count, hence three entries.
    write(at("Downloads/cherry"), QByteArray(1536, 'c'));
    write(at("Downloads/apple"), QByteArray(1023, 'a'));
    write(at("Downloads/.DS_Store"));
    QDir().mkpath(at("Downloads/Banana"));
    // Times are set once the tree is complete, since adding an entry to a folder would update that
    // folder's modification time again.
    const qint64 when = QDateTime(QDate(2025, 1, 31), QTime(9, 15), QTimeZone::utc()).toSecsSinceEpoch();
    for (const char *name : {"Downloads/apple", "Downloads/Banana", "Downloads/cherry"})
        setTimes(at(name), when, 0);
    // A folder has no size: its field stays empty between its blanks.
    EXPECT_EQ(run("list_dir", {{"path", "~/Downloads"}}),
              QStringLiteral("path: ") + at("Downloads") + QStringLiteral(" (3 entries)\n"
                                                                          "  apple file 1023B 2025-01-31T09:15:00Z\n"
                                                                          "  Banana dir  2025-01-31T09:15:00Z\n"
                                                                          "  cherry file 2KB 2025-01-31T09:15:00Z"));

    // One file more than the 500 that are shown. The numbers are padded to three digits so that
    // name order equals number order: f000 to f500.
    for (int i = 0; i < 501; ++i)
        write(at("Many/") + QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')));
    const QStringList lines = run("list_dir", {{"path", at("Many").toStdString()}}).split(QLatin1Char('\n'));
    // A heading, 500 entries and the truncation line make 502. The heading still counts all 501
    // files, and index 500 holds the last one shown, f499.
    ASSERT_EQ(lines.size(), 502);
    EXPECT_EQ(lines.first(), QStringLiteral("path: ") + at("Many") + QStringLiteral(" (501 entries)"));
    EXPECT_TRUE(lines[500].startsWith(QStringLiteral("  f499 file 1B ")));
    EXPECT_EQ(lines.last(), QStringLiteral("  ... 1 more entries truncated"));

    // A path that is not a string is treated like a missing one. The .ssh folder does not exist in
    // this test, yet the reply is the refusal and not "No such file or directory", so permission
    // is judged before the disk's answer is reported. The refusal repeats the path as the caller
    // wrote it.
    const QList<QPair<json, QString>> failures{
        {json::object(), QStringLiteral("missing 'path'")},
        {{{"path", 7}}, QStringLiteral("missing 'path'")},
        {{{"path", "~/Nowhere"}}, QStringLiteral("list_dir failed: No such file or directory")},
        {{{"path", "~/Downloads/apple"}}, QStringLiteral("list_dir failed: Not a directory")},
        {{{"path", "~/.ssh"}}, QStringLiteral("list_dir failed: permission denied: ~/.ssh is outside the folders the agent may use")},
    };
    for (const auto &[input, expected] : failures)
        EXPECT_EQ(run("list_dir", input), expected) << input.dump();
}

TEST_F(FileToolsTest, MoveFile)
{
    const QString downloads = at("Downloads");
    // This file takes the name that the first two moves want, and it must still say "old" at the
    // end.
    write(at("Downloads/Archive/report.pdf"), "old");
    write(at("Downloads/notes.txt"), "notes");
    write(at("Downloads/a.md"), "a");
    write(at("Downloads/b.txt"), "b");
    write(at(".ssh/id_ed25519"), "key");
    const QString arrow = QStringLiteral(" \u2192 ");
    struct Step {
        QByteArray contents; // written to Downloads/report.pdf first when not empty
        json input;
        QString result;
    };
    // The steps share one tree and depend on their order: the second move gets "(2)" only because
    // the first one already took "(1)". The contents field is empty where a step uses files
    // written above.
    const QList<Step> steps{
        // Into a folder under its own name; clashes get the next free number.
        {"r1", {{"source", "~/Downloads/report.pdf"}, {"destination", "~/Downloads/Archive"}, {"reason", "filing"}},
         QStringLiteral("moved: ") + downloads + QStringLiteral("/report.pdf") + arrow + downloads + QStringLiteral("/Archive/report (1).pdf")},
        {"r2", {{"source", "~/Downloads/report.pdf"}, {"destination", "~/Downloads/Archive/"}},
         QStringLiteral("moved: ") + downloads + QStringLiteral("/report.pdf") + arrow + downloads + QStringLiteral("/Archive/report (2).pdf")},
        // Onto itself, and onto its own folder.
        {{}, {{"source", "~/Downloads/notes.txt"}, {"destination", "~/Downloads/notes.txt"}},
         QStringLiteral("moved: ") + downloads + QStringLiteral("/notes.txt") + arrow + downloads + QStringLiteral("/notes (1).txt")},
        {{}, {{"source", "~/Downloads/a.md"}, {"destination", "~/Downloads"}},
         QStringLiteral("moved: ") + downloads + QStringLiteral("/a.md") + arrow + downloads + QStringLiteral("/a (1).md")},
        // Into folders that do not exist yet.
        {{}, {{"source", "~/Downloads/b.txt"}, {"destination", "~/Sorted/2025/b.txt"}},
         QStringLiteral("moved: ") + downloads + QStringLiteral("/b.txt") + arrow + at("Sorted/2025/b.txt")},
        // A missing source fails after the destination's folder was made.
        {{}, {{"source", "~/Downloads/ghost.txt"}, {"destination", "~/Made/ghost.txt"}},
         QStringLiteral("move failed: No such file or directory")},
        {{}, {{"source", "~/Downloads/ghost.txt"}}, QStringLiteral("missing source/destination")},
        {{}, {{"source", 1}, {"destination", "~/x"}}, QStringLiteral("missing source/destination")},
        {{}, {{"source", "~/.ssh/id_ed25519"}, {"destination", "~/Downloads"}},
         QStringLiteral("move failed: permission denied: ~/.ssh/id_ed25519 is outside the folders the agent may use")},
        {{}, {{"source", "~/Sorted"}, {"destination", "~/.config/x"}},
         QStringLiteral("move failed: permission denied: ~/.config/x is outside the folders the agent may use")},
        {{}, {{"source", "~"}, {"destination", "~/Sorted"}},
         QStringLiteral("move failed: permission denied: ~ is outside the folders the agent may use")},
    };
    // report.pdf is written again before each step that moves it, because the step before has
    // taken it away. The differing contents, r1 and r2, later show which move filled which
    // numbered name.
    for (const Step &step : steps) {
        if (!step.contents.isEmpty())
            write(at("Downloads/report.pdf"), step.contents);
        EXPECT_EQ(run("move_file", step.input, QStringLiteral("task-1")), step.result) << step.input.dump();
    }
    EXPECT_EQ(read(at("Downloads/Archive/report.pdf")), "old");
    EXPECT_EQ(read(at("Downloads/Archive/report (1).pdf")), "r1");
    EXPECT_EQ(read(at("Downloads/Archive/report (2).pdf")), "r2");
    EXPECT_EQ(read(at("Downloads/notes (1).txt")), "notes");
    EXPECT_EQ(read(at("Sorted/2025/b.txt")), "b");
    // The folder made for the missing source's destination stays behind after the failure; it is
    // not taken back.
    EXPECT_TRUE(QFileInfo(at("Made")).isDir());
    EXPECT_EQ(read(at(".ssh/id_ed25519")), "key");

    // Five of the steps succeed, and only those are logged. The folders made on the way,
    // Sorted/2025 and Made, get no entry of their own. recent() returns the oldest entry first
    // here, so index 0 is the first move.
    const QList<Entry> logged = log.recent(50);
    ASSERT_EQ(logged.size(), 5);
    EXPECT_EQ(logged[0].kind, Entry::Kind::move);
    EXPECT_EQ(logged[0].source, downloads + QStringLiteral("/report.pdf"));
    EXPECT_EQ(logged[0].destination, downloads + QStringLiteral("/Archive/report (1).pdf"));
    EXPECT_EQ(logged[0].note, QStringLiteral("filing"));
    EXPECT_EQ(logged[0].taskId, QStringLiteral("task-1"));
    // The second move gave no reason, which is stored as no note at all, not as an empty one.
    EXPECT_EQ(logged[1].note, std::nullopt);
}

TEST_F(FileToolsTest, AFileThatAppearsBeforeTheMoveIsNeverOverwritten)
{
    write(at("Downloads/report.pdf"), "ours");
    // The hook runs after the destination has been chosen, so the name was free when looked at and
    // is taken when the move happens. The move must then fail rather than replace the file, and it
    // does not go on to try a numbered name.
    FileTools racing = makeTools([](const QString &destination) { write(destination, "theirs"); });
    EXPECT_EQ(racing.moveFile({{"source", "~/Downloads/report.pdf"}, {"destination", "~/Documents/report.pdf"}}, std::nullopt),
              QStringLiteral("move failed: File exists"));
    EXPECT_EQ(read(at("Documents/report.pdf")), "theirs");
    EXPECT_EQ(read(at("Downloads/report.pdf")), "ours");
    // A move that failed leaves no trace in the log.
    EXPECT_TRUE(log.recent(5).isEmpty());

    // The fallbacks refuse a taken destination the same way, for files and folders.
    write(at("Downloads/Album/a.jpg"), "album");
    using PathMover = std::optional<QString> (*)(const QString &, const QString &);
    // Both movers are called directly, because an ordinary rename within one file system would not
    // need them. They take full paths, do not expand "~", and return nothing on success or the
    // error text on failure.
    for (const PathMover mover : {PathMover(&FileMover::moveByLink), PathMover(&FileMover::moveByCopy)}) {
        EXPECT_EQ(mover(at("Downloads/report.pdf"), at("Documents/report.pdf")), QStringLiteral("File exists"));
        // The taken folder has contents of its own, so a mover that merged the two trees would
        // leave a.jpg beside b.jpg, which the last check in the loop would catch.
        write(at("Documents/Album/b.jpg"), "other album");
        EXPECT_EQ(mover(at("Downloads/Album"), at("Documents/Album")), QStringLiteral("File exists"));
        EXPECT_EQ(read(at("Documents/report.pdf")), "theirs");
        EXPECT_EQ(read(at("Downloads/report.pdf")), "ours");
        EXPECT_EQ(read(at("Downloads/Album/a.jpg")), "album");
        EXPECT_FALSE(exists(at("Documents/Album/a.jpg")));
    }
    // And move when the way is free.
    EXPECT_EQ(FileMover::moveByLink(at("Downloads/report.pdf"), at("Documents/linked.pdf")), std::nullopt);
    // Linux does not allow hard links to directories, so a folder has to be handled differently
    // from a file here, with the same result for the caller.
    EXPECT_EQ(FileMover::moveByLink(at("Downloads/Album"), at("Documents/Linked Album")), std::nullopt);
    EXPECT_EQ(read(at("Documents/linked.pdf")), "ours");
    EXPECT_EQ(read(at("Documents/Linked Album/a.jpg")), "album");
    EXPECT_FALSE(exists(at("Downloads/report.pdf")));
    EXPECT_FALSE(exists(at("Downloads/Album")));
}

TEST_F(FileToolsTest, AFifoSwappedInForTheSourceNeverBlocksACopy)
{
    // The copy looks at the source, then opens it: a FIFO put in its place meanwhile must be
    // refused, not waited on for a writer that never comes.
    QDir().mkpath(at("Downloads"));
    QDir().mkpath(at("Documents"));
    const QByteArray fifo = QFile::encodeName(at("fifo"));
    const QByteArray source = QFile::encodeName(at("Downloads/swap.bin"));
    const QByteArray staged = QFile::encodeName(at("staged"));
    // Opening a FIFO for reading blocks until some process opens it for writing, and here none
    // does so during the swapping.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // stop asks the mover to end; done reports that it did. Both are atomic because two threads
    // use them.
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    // The result of each copy is ignored, since a successful move and a refusal are both fine
    // here; only a call that does not return counts. The copy is removed each round, or the next
    // one would stop at a taken destination before it opened the source.
    std::thread mover([&] {
        while (!stop) {
            FileMover::moveByCopy(at("Downloads/swap.bin"), at("Documents/copy.bin"));
            QFile::remove(at("Documents/copy.bin"));
        }
        done = true;
    });
    // Each round renames first a regular file and then the FIFO over the source name, so that some
    // copies see the file when they look and the FIFO when they open. A fresh hard link is renamed
    // each time, because renaming the FIFO itself would use it up.
    for (int i = 0; i < 20000 && !done; ++i) {
        write(at("regular"), "bytes");
        ::rename(QFile::encodeName(at("regular")).constData(), source.constData());
        ::unlink(staged.constData());
        ::link(fifo.constData(), staged.constData());
        ::rename(staged.constData(), source.constData());
    }
    stop = true;
    // Waits at most 3000 times 10 ms, about 30 seconds, for a mover that is still finishing its
    // last copy.
    for (int waited = 0; !done && waited < 3000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Must be noted before the rescue below, since a freed mover also sets done and would hide
    // that it had been stuck. The rescue opens the original FIFO name, which works because the
    // swapped-in links are the same FIFO; O_NONBLOCK makes that open fail at once if no reader is
    // waiting.
    const bool finished = done;
    // A mover stuck in open() is freed by a writer, so that the test ends either way.
    if (!finished)
        ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK));
    // The thread refers to local variables of this test, so it has to end before they go away;
    // destroying a thread that is still joinable would also terminate the program.
    mover.join();
    EXPECT_TRUE(finished) << "the copy blocked on a FIFO swapped in for its source";
}

TEST_F(FileToolsTest, AMoveToAnotherFileSystemKeepsContentsModeAndTimes)
{
    // /dev/shm is normally a memory file system on Linux. rename() cannot cross from one file
    // system to another, so a move there has to copy and then delete.
    QTemporaryDir shared(QStringLiteral("/dev/shm/parlune-move-XXXXXX"));
    struct stat here{}, there{};
    // Equal device numbers mean that a plain rename would do, and the test would pass without a
    // copy, so it is skipped instead.
    if (!shared.isValid() || ::stat(QFile::encodeName(home).constData(), &here) != 0
        || ::stat(QFile::encodeName(shared.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no shared-memory file system apart from the test home: the copy across file systems is not exercised";
    const QString media = QFileInfo(shared.path()).canonicalFilePath();
    // Without the shared folder as a media root, the policy would refuse it as lying outside the
    // home.
    FileTools across = makeTools({}, {media});

    write(at("Downloads/photo.jpg"), "jpeg bytes");
    write(at("Downloads/Album/a.jpg"), "a");
    write(at("Downloads/Album/Sub/b.jpg"), "b");
    // The link's target is relative. After the move it must lead to a.jpg in the new folder, which
    // is checked below; a link rewritten to the old absolute path would dangle.
    ASSERT_TRUE(QFile::link(QStringLiteral("a.jpg"), at("Downloads/Album/latest.jpg")));
    // These modes differ from the 0644 and 0755 that new files and folders get under the common
    // umask of 022, so a copy that left the defaults in place would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(at("Downloads/photo.jpg")).constData(), 0640), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(at("Downloads/Album/Sub")).constData(), 0750), 0);
    // Set last, because creating the files and the link above changes the modification times of
    // the folders that hold them.
    for (const char *name : {"Downloads/photo.jpg", "Downloads/Album/Sub/b.jpg", "Downloads/Album/Sub", "Downloads/Album"})
        setTimes(at(name), 1'700'000'000, 123'456'789);

    // The destination is the existing media folder itself, so both the file and the folder are
    // placed in it under their own names.
    for (const char *name : {"photo.jpg", "Album"}) {
        const QString source = at("Downloads/") + QLatin1String(name);
        EXPECT_EQ(across.moveFile({{"source", source.toStdString()}, {"destination", media.toStdString()}}, std::nullopt),
                  QStringLiteral("moved: ") + source + QStringLiteral(" \u2192 ") + media + QLatin1Char('/') + QLatin1String(name));
        EXPECT_FALSE(exists(source));
    }
    EXPECT_EQ(read(media + QStringLiteral("/photo.jpg")), "jpeg bytes");
    EXPECT_EQ(read(media + QStringLiteral("/Album/Sub/b.jpg")), "b");
    EXPECT_EQ(QFile::symLinkTarget(media + QStringLiteral("/Album/latest.jpg")), media + QStringLiteral("/Album/a.jpg"));
    // The folder's time is the harder one to keep: creating b.jpg in the copy updates it, so it
    // can only be restored once the folder has been filled. The nanoseconds are compared too,
    // which catches a copy that keeps whole seconds only.
    for (const auto &[name, mode] : {std::pair{"/photo.jpg", 0640}, {"/Album/Sub", 0750}}) {
        struct stat info{};
        ASSERT_EQ(::stat(QFile::encodeName(media + QLatin1String(name)).constData(), &info), 0);
        EXPECT_EQ(int(info.st_mode & 07777), mode) << name;
        EXPECT_EQ(info.st_mtim.tv_sec, 1'700'000'000) << name;
        EXPECT_EQ(info.st_mtim.tv_nsec, 123'456'789) << name;
    }

    // A copy that fails part-way takes back what it copied and leaves the source.
    write(at("Downloads/Mixed/a.txt"), "a");
    // A FIFO has no contents to copy, so it makes the folder's move fail even though a.txt beside
    // it could be moved.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("Downloads/Mixed/pipe")).constData(), 0600), 0);
    EXPECT_EQ(across.moveFile({{"source", "~/Downloads/Mixed"}, {"destination", (media + QStringLiteral("/Mixed")).toStdString()}}, std::nullopt),
              QStringLiteral("move failed: Operation not supported"));
    EXPECT_FALSE(exists(media + QStringLiteral("/Mixed")));
    EXPECT_EQ(read(at("Downloads/Mixed/a.txt")), "a");
}

// Creating a folder that already exists counts as success and is logged like a new one.
TEST_F(FileToolsTest, CreateDir)
{
    QDir().mkpath(at("Existing"));
    const QList<QPair<json, QString>> cases{
        {{{"path", "~/New/Deeper"}}, QStringLiteral("created: ") + at("New/Deeper")},
        {{{"path", "~/Existing"}}, QStringLiteral("created: ") + at("Existing")},
        {json::object(), QStringLiteral("missing path")},
        {{{"path", "~/.local/share/Parlune/Skills/x"}},
         QStringLiteral("create_dir failed: permission denied: ~/.local/share/Parlune/Skills/x is outside the folders the agent may use")},
    };
    // A regular file in the middle of the path: the folder below it cannot be made, and the error
    // names the file that is in the way.
    write(at("File"));
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(run("create_dir", input, QStringLiteral("t")), expected) << input.dump();
    EXPECT_EQ(run("create_dir", {{"path", "~/File/Sub"}}), QStringLiteral("create_dir failed: File exists"));
    EXPECT_TRUE(QFileInfo(at("New/Deeper")).isDir());
    // The timestamps are taken from the log itself because they are not known beforehand; every
    // other field is compared. As the whole list is compared, it also proves that the three failed
    // calls added no entry.
    EXPECT_EQ(log.recent(5), (QList<Entry>{
                                 {log.recent(5)[0].timestamp, Entry::Kind::createDir, std::nullopt, at("New/Deeper"), QStringLiteral("t"), std::nullopt},
                                 {log.recent(5)[1].timestamp, Entry::Kind::createDir, std::nullopt, at("Existing"), QStringLiteral("t"), std::nullopt},
                             }));
}

TEST_F(FileToolsTest, CategoryFolders)
{
    // A scheme the function does not know, such as "whatever", sorts like "auto". With
    // "by_extension" the folder is the extension in capitals, and a missing extension gets a named
    // folder of its own instead of Misc.
    const QList<std::tuple<QString, QString, QString>> cases{
        {QStringLiteral("jpg"), QStringLiteral("auto"), QStringLiteral("Images")},
        {QStringLiteral("pkg"), QStringLiteral("auto"), QStringLiteral("Installers")},
        {QString(), QStringLiteral("auto"), QStringLiteral("Misc")},
        {QStringLiteral("xyz"), QStringLiteral("auto"), QStringLiteral("Misc")},
        {QStringLiteral("mkv"), QStringLiteral("whatever"), QStringLiteral("Videos")},
        {QStringLiteral("pdf"), QStringLiteral("by_extension"), QStringLiteral("PDF")},
        {QString(), QStringLiteral("by_extension"), QStringLiteral("No Extension")},
        {QStringLiteral("sql"), QStringLiteral("auto"), QStringLiteral("Code")},
    };
    for (const auto &[extension, scheme, folder] : cases)
        EXPECT_EQ(FileTools::categoryFolder(extension, scheme), folder) << extension.toStdString() << " " << scheme.toStdString();
    // The number goes before the last suffix only, so ".tar" stays with the name. Neither path
    // exists in this test and both still get "(1)": the function does not first check whether the
    // plain name is free.
    EXPECT_EQ(FileTools::uniqueDestination(at("archive.tar.gz")), at("archive.tar (1).gz"));
    EXPECT_EQ(FileTools::uniqueDestination(at("Makefile")), at("Makefile (1)"));
}

TEST_F(FileToolsTest, OrganiseFiles)
{
    // Each file contains its own name, so that after sorting its contents tell where it came from.
    // Photo.JPG and photo.jpg differ only in case and need a case-sensitive file system to exist
    // side by side.
    for (const char *name : {"Photo.JPG", "photo.jpg", "setup.pkg", "notes", "data.xyz", "Report.pdf", ".DS_Store"})
        write(at("Downloads/") + QLatin1String(name), name);
    // Takes photo.jpg's place in advance. Of the two pictures only photo.jpg has to be numbered,
    // while Photo.JPG keeps its name.
    write(at("Downloads/Images/photo.jpg"), "already sorted");
    QDir().mkpath(at("Downloads/Tool.app/Contents"));

    const QStringList lines = run("organise_files", {{"source_path", "~/Downloads"}}, QStringLiteral("task-9")).split(QLatin1Char('\n'));
    // A heading, four counts and the line on skipped folders. The six files are two pictures, one
    // PDF, one installer and two for Misc; .DS_Store is neither moved nor mentioned. The skipped
    // folders are Images, although files were moved into it, and Tool.app.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("Moved 6 files into 4 folders in Downloads:"));
    QStringList counts = lines.mid(1, 4);
    // Larger counts come first. Folders with equal counts may come in either order as far as this
    // test goes, so the lines are sorted before they are compared by name.
    EXPECT_TRUE(counts[0].endsWith(QStringLiteral(": 2")) && counts[1].endsWith(QStringLiteral(": 2")));
    counts.sort();
    EXPECT_EQ(counts, (QStringList{QStringLiteral("  Documents: 1"), QStringLiteral("  Images: 2"), QStringLiteral("  Installers: 1"),
                                   QStringLiteral("  Misc: 2")}));
    EXPECT_EQ(lines[5], QStringLiteral("Skipped 2 existing subfolders."));
    EXPECT_EQ(read(at("Downloads/Images/photo.jpg")), "already sorted");
    EXPECT_EQ(read(at("Downloads/Images/photo (1).jpg")), "photo.jpg");
    EXPECT_EQ(read(at("Downloads/Images/Photo.JPG")), "Photo.JPG");
    EXPECT_EQ(read(at("Downloads/Misc/notes")), "notes");
    EXPECT_EQ(read(at("Downloads/Installers/setup.pkg")), "setup.pkg");
    EXPECT_EQ(read(at("Downloads/.DS_Store")), ".DS_Store");
    EXPECT_TRUE(QFileInfo(at("Downloads/Tool.app/Contents")).isDir());

    const QList<Entry> logged = log.recent(50);
    // Images existed before the run and still gets a createDir entry, which is how four folders
    // are reached. Notes on folders carry the scheme, notes on moves the category.
    ASSERT_EQ(logged.size(), 10); // four folders, six moves
    int folders = 0;
    for (const Entry &entry : logged) {
        EXPECT_EQ(entry.taskId, QStringLiteral("task-9"));
        if (entry.kind == Entry::Kind::createDir) {
            ++folders;
            EXPECT_EQ(entry.note, QStringLiteral("organise_files scheme=auto"));
        } else if (entry.destination.endsWith(QStringLiteral("photo (1).jpg"))) {
            EXPECT_EQ(entry.source, at("Downloads/photo.jpg"));
            EXPECT_EQ(entry.note, QStringLiteral("organise_files Images"));
        }
    }
    EXPECT_EQ(folders, 4);

    // By extension.
    write(at("Mixed/Report.Pdf"));
    // The extension's mixed case, ".Pdf", becomes the folder PDF, while the file keeps its name as
    // written.
    write(at("Mixed/notes"));
    const QString byExtension = run("organise_files", {{"source_path", "~/Mixed"}, {"scheme", "by_extension"}});
    EXPECT_TRUE(byExtension.startsWith(QStringLiteral("Moved 2 files into 2 folders in Mixed:\n"))) << byExtension.toStdString();
    EXPECT_TRUE(exists(at("Mixed/PDF/Report.Pdf")));
    EXPECT_TRUE(exists(at("Mixed/No Extension/notes")));
}

TEST_F(FileToolsTest, OrganiseFilesReportsWhatFailed)
{
    // A file named Misc stops the Misc folder from being made, for itself and every other one.
    write(at("Clutter/Misc"));
    for (int i = 1; i <= 6; ++i)
        write(at("Clutter/") + QStringLiteral("junk%1.xyz").arg(i));
    // The heading is followed by an empty line because there are no counts to list. Seven files
    // fail, Misc itself and six others; five are named and the last line sums up the remaining
    // two, which makes nine lines.
    const QStringList lines = run("organise_files", {{"source_path", "~/Clutter"}}).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("Moved 0 files into 0 folders in Clutter:"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("Failed 7 files:"));
    for (int i = 3; i < 8; ++i)
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("  ")) && lines[i].endsWith(QStringLiteral(": create folder failed: File exists")))
            << lines[i].toStdString();
    EXPECT_EQ(lines[8], QStringLiteral("  \u2026and 2 more."));

    // One good file beside them: it moves, the rest are reported.
    write(at("Clutter/photo.png"));
    // With a single file, folder and subfolder, the summary switches to the singular. Images is
    // made during this run and does not count as an existing subfolder; only Old does.
    QDir().mkpath(at("Clutter/Old"));
    const QString mixed = run("organise_files", {{"source_path", "~/Clutter"}});
    EXPECT_TRUE(mixed.startsWith(QStringLiteral("Moved 1 file into 1 folder in Clutter:\n  Images: 1\nSkipped 1 existing subfolder.\nFailed 7 files:\n")))
        << mixed.toStdString();

    // With nothing to sort, the heading's line break still remains at the end.
    QDir().mkpath(at("Empty"));
    EXPECT_EQ(run("organise_files", {{"source_path", "~/Empty"}}), QStringLiteral("Moved 0 files into 0 folders in Empty:\n"));
    EXPECT_EQ(run("organise_files", json::object()), QStringLiteral("missing source_path"));
    EXPECT_EQ(run("organise_files", {{"source_path", "~/Clutter/photo.png"}}),
              QStringLiteral("source_path is not a directory: ") + at("Clutter/photo.png"));
    EXPECT_EQ(run("organise_files", {{"source_path", "~/Nowhere"}}), QStringLiteral("source_path is not a directory: ") + at("Nowhere"));
    EXPECT_EQ(run("organise_files", {{"source_path", "~/.config"}}),
              QStringLiteral("couldn't read ~/.config: permission denied: ~/.config is outside the folders the agent may use"));
}

TEST_F(FileToolsTest, ReadTextFile)
{
    const QByteArray ascii = QByteArray(60'000, 'a');
    // Reading stops at 51,200 bytes, which is 50 KiB. Here the two-byte é starts at the last byte
    // within the limit, so only half of it fits; it must be dropped whole, leaving 51,199 letters
    // and no replacement character.
    const QByteArray cutInside = QByteArray(51'199, 'b') + "\xC3\xA9 and more";
    // The same with a four-byte character, of which two bytes fall within the limit.
    const QByteArray emojiAtEnd = QByteArray(51'198, 'c') + "\xF0\x9F\x98\x80";
    const QString greeting = QStringLiteral("h\u00e9llo \U0001F600");
    // Each starts with its byte order mark, which selects the encoding and must not appear in the
    // text returned.
    QByteArray utf16le("\xFF\xFE", 2);
    QByteArray utf16be("\xFE\xFF", 2);
    // Goes through UTF-16 units and not characters, so the emoji is written as its two surrogates;
    // the two arrays differ only in byte order.
    for (const char16_t unit : greeting.toStdU16String()) {
        utf16le.append(char(unit & 0xFF)).append(char(unit >> 8));
        utf16be.append(char(unit >> 8)).append(char(unit & 0xFF));
    }
    // Bytes that are not valid UTF-8, like the lone E9 and E8, are read as Latin-1. The binary
    // sample is given its length because it contains zero bytes, and its literal is split so that
    // the E of ELF is not taken as part of the hex escape.
    const QList<QPair<QByteArray, QString>> cases{
        {QByteArray(), QString()},
        {"plain text\n", QStringLiteral("plain text\n")},
        {"caf\xC3\xA9", QStringLiteral("caf\u00e9")},
        {ascii, QString(51'200, QLatin1Char('a'))},
        {cutInside, QString(51'199, QLatin1Char('b'))},
        {emojiAtEnd, QString(51'198, QLatin1Char('c'))},
        {utf16le, greeting},
        {utf16be, greeting},
        {"caf\xE9 cr\xE8me", QStringLiteral("caf\u00e9 cr\u00e8me")},
        {QByteArray("\x7F" "ELF\x02\x01\x01\x00\x00", 9), QStringLiteral("read_text_file failed: not a text file (binary data)")},
    };
    int index = 0;
    for (const auto &[bytes, expected] : cases) {
        const QString path = at("Texts/") + QString::number(index++);
        write(path, bytes);
        EXPECT_EQ(run("read_text_file", {{"path", path.toStdString()}}), expected) << index;
    }
    EXPECT_EQ(run("read_text_file", json::object()), QStringLiteral("missing path"));
    EXPECT_TRUE(run("read_text_file", {{"path", "~/Texts/none"}}).startsWith(QStringLiteral("read_text_file failed: ")));
    EXPECT_EQ(run("read_text_file", {{"path", "~/Texts"}}), QStringLiteral("read_text_file failed: Is a directory"));
    // The Skills folder can be read although creating something in it is refused in the CreateDir
    // test.
    write(data + QStringLiteral("/Skills/demo/SKILL.md"), "# Demo");
    EXPECT_EQ(run("read_text_file", {{"path", (data + QStringLiteral("/Skills/demo/SKILL.md")).toStdString()}}), QStringLiteral("# Demo"));
}

TEST_F(FileToolsTest, RecallListsNewestFirst)
{
    EXPECT_EQ(run("recall_file_actions", json::object()), QStringLiteral("no matching file actions"));
    EXPECT_EQ(run("recall_file_actions", {{"query", "PDF"}}), QStringLiteral("no matching file actions"));
    const QDateTime t0(QDate(2025, 1, 31), QTime(9, 15), QTimeZone::utc());
    // Entries are appended directly with fixed times, oldest first, so the replies can be compared
    // exactly. The paths need not exist, as recalling looks only at the log.
    log.append({t0, Entry::Kind::createDir, std::nullopt, QStringLiteral("/h/Docs"), std::nullopt, std::nullopt});
    log.append({t0.addSecs(1), Entry::Kind::move, QStringLiteral("/h/Downloads/Tax.pdf"), QStringLiteral("/h/Docs/Tax.pdf"), std::nullopt,
                QStringLiteral("filing")});
    log.append({t0.addSecs(2), Entry::Kind::move, QStringLiteral("/h/Downloads/cat.png"), QStringLiteral("/h/Images/cat.png"),
                std::nullopt, std::nullopt});
    // An empty query matches everything. A missing source is shown as a dash, and a note follows
    // the destination only where there is one.
    EXPECT_EQ(run("recall_file_actions", {{"query", ""}}),
              QStringLiteral("2025-01-31T09:15:02Z move /h/Downloads/cat.png \u2192 /h/Images/cat.png\n"
                             "2025-01-31T09:15:01Z move /h/Downloads/Tax.pdf \u2192 /h/Docs/Tax.pdf \u2014 filing\n"
                             "2025-01-31T09:15:00Z createDir \u2014 \u2192 /h/Docs"));
    // The match ignores case: "PDF" finds Tax.pdf.
    EXPECT_EQ(run("recall_file_actions", {{"query", "PDF"}}),
              QStringLiteral("2025-01-31T09:15:01Z move /h/Downloads/Tax.pdf \u2192 /h/Docs/Tax.pdf \u2014 filing"));
}

// A prompt-injected agent moving a program where a login shell or the desktop would start it.
TEST_F(FileToolsTest, NothingGoesWhereProgramsAreStartedFrom)
{
    write(at("Downloads/tool/sudo"), "#!/bin/sh\n");
    ASSERT_EQ(::chmod(QFile::encodeName(at("Downloads/tool/sudo")).constData(), 0755), 0);
    write(at("Downloads/bin/sudo"), "#!/bin/sh\n");
    write(at("Downloads/launcher.desktop"), "[Desktop Entry]\nExec=sh\n");
    write(at("Downloads/Stuff/launcher.desktop"), "[Desktop Entry]\nExec=sh\n");
    write(at("Elsewhere/Desktop/launcher.desktop"), "[Desktop Entry]\nExec=sh\n");
    QDir().mkpath(at("Desktop"));
    // Builds the refusal for the full path. Where the caller names a folder and the tool appends
    // the file name, the reply shows the resulting absolute path; where the caller's own path is
    // refused, it shows that path as written, with its "~".
    const auto refused = [this](const char *path) {
        return PathPolicy::refusal(QString::fromLatin1(path).replace(QLatin1Char('~'), home));
    };
    // The destination is judged by where the item would end up, not by the folder named in the
    // call. Moving Downloads/bin to "~" is therefore refused, although the call itself names no
    // protected path as its destination.
    const struct {
        const char *tool;
        json input;
        QString result;
    } cases[] = {
        {"create_dir", {{"path", "~/bin"}}, QStringLiteral("create_dir failed: ") + PathPolicy::refusal(QStringLiteral("~/bin"))},
        {"move_file", {{"source", "~/Downloads/tool/sudo"}, {"destination", "~/bin/sudo"}},
         QStringLiteral("move failed: ") + PathPolicy::refusal(QStringLiteral("~/bin/sudo"))},
        // A folder named bin moved into the home would become the PATH entry.
        {"move_file", {{"source", "~/Downloads/bin"}, {"destination", "~"}}, QStringLiteral("move failed: ") + refused("~/bin")},
        {"move_file", {{"source", "~/Downloads/launcher.desktop"}, {"destination", "~/Desktop"}},
         QStringLiteral("move failed: ") + refused("~/Desktop/launcher.desktop")},
        // The desktop folder is not moved away, so that a folder holding a launcher can take its place.
        {"move_file", {{"source", "~/Desktop"}, {"destination", "~/Old"}}, QStringLiteral("move failed: ") + PathPolicy::refusal(QStringLiteral("~/Desktop"))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.tool, c.input), c.result) << c.input.dump();
    // Where the user moved it away, what is moved into its place is judged as the desktop folder.
    ASSERT_TRUE(QDir().rename(at("Desktop"), at("Old Desktop")));
    // Desktop no longer exists, so Stuff would take that very name instead of going inside it,
    // bringing its launcher along.
    EXPECT_EQ(run("move_file", {{"source", "~/Downloads/Stuff"}, {"destination", "~/Desktop"}}),
              QStringLiteral("move failed: ") + PathPolicy::refusal(QStringLiteral("~/Desktop")));
    // The same result by the other route: the folder already has the name Desktop and would keep
    // it on arriving in the home.
    EXPECT_EQ(run("move_file", {{"source", "~/Elsewhere/Desktop"}, {"destination", "~"}}), QStringLiteral("move failed: ") + refused("~/Desktop"));
    EXPECT_FALSE(exists(at("Desktop")));
    EXPECT_FALSE(exists(at("bin")));
    EXPECT_FALSE(exists(at("Desktop/launcher.desktop")));
    EXPECT_TRUE(exists(at("Downloads/tool/sudo")));
    EXPECT_TRUE(log.recent(5).isEmpty());
}

// Another process swaps a folder the tools were given for a symlink to a private folder, over
// and over, while they work: nothing is moved there and nothing is read from there.
class SwappedFolder
{
public:
    // Exchanges `folder` with a hidden symlink beside it that points at `target`, until stopped.
    SwappedFolder(const QString &folder, const QString &target)
        : m_folder(QFile::encodeName(folder))
        , m_link(QFile::encodeName(QFileInfo(folder).path() + QStringLiteral("/.swap-") + QFileInfo(folder).fileName()))
    {
        // EXPECT is used because the ASSERT macros return from the function, which GoogleTest does
        // not support in a constructor.
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), m_link.constData()), 0);
        m_thread = std::thread([this] {
            // RENAME_EXCHANGE swaps the two names in one atomic step, so the folder's path always
            // leads to something, either the real folder or the symlink. Two plain renames would
            // leave moments when it is missing, and the tools could fail for that reason instead.
            while (!m_stop) {
                ::renameat2(AT_FDCWD, m_folder.constData(), AT_FDCWD, m_link.constData(), RENAME_EXCHANGE);
                ++m_swaps;
            }
        });
    }
    ~SwappedFolder() { stop(); }

    // Stops with the real folder back in its place; the number of exchanges made.
    long stop()
    {
        // Makes a second call harmless: after a test has called stop(), the destructor finds no
        // thread to join and does nothing more.
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            // An odd number of exchanges leaves the symlink under the folder's name. lstat() looks
            // at the link itself, so this is noticed and one more exchange puts the folder back;
            // the link is then under its hidden name and can be deleted. The thread has to be
            // joined first, or it could swap them again in between.
            struct stat info{};
            if (::lstat(m_folder.constData(), &info) == 0 && S_ISLNK(info.st_mode))
                ::renameat2(AT_FDCWD, m_folder.constData(), AT_FDCWD, m_link.constData(), RENAME_EXCHANGE);
            ::unlink(m_link.constData());
        }
        return m_swaps;
    }

private:
    // Kept as encoded bytes so that the thread can pass them to the system calls without
    // converting them each time.
    QByteArray m_folder;
    QByteArray m_link;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_swaps{0};
    std::thread m_thread;
};

TEST_F(FileToolsTest, AFolderSwappedForASymlinkMidRunLeadsNowhere)
{
    const QString autostart = at(".config/autostart");
    QDir().mkpath(autostart);
    // Many files keep the run going long enough for a large number of exchanges to fall between
    // the steps of single moves.
    constexpr int files = 3000;
    for (int i = 0; i < files; ++i)
        write(at("Downloads/") + QStringLiteral("f%1.png").arg(i));
    // Made beforehand so that there is certainly a real folder to exchange when the first move
    // begins.
    QDir().mkpath(at("Downloads/Images"));

    // The swapping starts with the first move, once the folder has been listed and its category
    // folder made.
    std::unique_ptr<SwappedFolder> swapped;
    // The hook runs before each move but starts the swapping only once. It refers to swapped,
    // which is declared earlier and so outlives the tool set.
    FileTools racing = makeTools([&](const QString &) {
        if (!swapped)
            swapped = std::make_unique<SwappedFolder>(at("Downloads/Images"), autostart);
    });
    const QString summary = racing.organiseFiles({{"source_path", "~/Downloads"}}, std::nullopt);
    ASSERT_TRUE(swapped);
    // Stopping comes before all the checks on disk: it puts the real Images folder back, so the
    // count below is not taken through the symlink.
    EXPECT_GT(swapped->stop(), 0);

    EXPECT_TRUE(QDir(autostart).isEmpty()) << QDir(autostart).count() << " files went into the autostart folder";
    // Every file is still in the folder or in its Images folder.
    const int moved = int(QDir(at("Downloads/Images")).entryList(QDir::Files).size());
    // The file names are unique, so the two counts must add up to 3000; a smaller sum would mean
    // that a file was lost or went elsewhere. Moves that failed because of the swapping are fine,
    // as their files stay in Downloads.
    const int left = int(QDir(at("Downloads")).entryList(QDir::Files).size());
    EXPECT_EQ(moved + left, files) << summary.left(300).toStdString();
    // Guards against passing for nothing: if each move had been refused, the checks above would
    // hold as well.
    EXPECT_GT(moved, 0) << summary.left(300).toStdString();
}

TEST_F(FileToolsTest, AReadWhileTheFolderIsSwappedForASymlinkNeverReadsWhereItLeads)
{
    // Both folders hold a file of the same name, so following the swapped path would succeed and
    // return the other text instead of just failing.
    write(at("Documents/notes.txt"), "public");
    write(at(".ssh/notes.txt"), "SECRET KEY");
    SwappedFolder swapped(at("Documents"), at(".ssh"));
    int leaked = 0;
    int read = 0;
    for (int i = 0; i < 5000; ++i) {
        // A reply may be the public text or an error, depending on what the path led to at that
        // moment. Only the private text is wrong, so the errors are not counted.
        const QString text = run("read_text_file", {{"path", "~/Documents/notes.txt"}});
        leaked += text.contains(QStringLiteral("SECRET")) ? 1 : 0;
        read += text == QStringLiteral("public") ? 1 : 0;
    }
    EXPECT_GT(swapped.stop(), 0);
    EXPECT_EQ(leaked, 0);
    // At least one read has to succeed, since a tool that failed each time would leak nothing
    // either.
    EXPECT_GT(read, 0);
}
