/*
 * Pins down the log's line format, which lines its readers pass over and when the file is cut.
 * Entries are built from a number alone, so expected lists can be made without asking the log.
 * Most of the cases write the file's bytes by hand, call the log on the same path and compare
 * either the entries or the raw bytes.
 */
#include "support/QStringPrinter.h"
#include "tools/FileActionLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using Entry = FileActionLog::Entry;

namespace {
// Counts whole seconds from a fixed UTC start, so at(2) is 09:15:02Z. Readers skip a stamp with a
// fraction.
QDateTime at(int second)
{
    return QDateTime(QDate(2025, 1, 31), QTime(9, 15, 0), QTimeZone::utc()).addSecs(second);
}

// Equal numbers give equal entries. An empty destination stands for the default one, so entry(1)
// moves Inbox/file-1.bin to Archive/file-1.bin for task-1.
Entry entry(int i, QString destination = {}, std::optional<QString> note = std::nullopt)
{
    if (destination.isEmpty())
        destination = QStringLiteral("/home/u/Archive/file-%1.bin").arg(i);
    return Entry{at(i), Entry::Kind::move, QStringLiteral("/home/u/Inbox/file-%1.bin").arg(i), destination,
                 QStringLiteral("task-%1").arg(i), std::move(note)};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns nothing because the ASSERT macros need a void function; a failure leaves this helper but
// not the test that called it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Lines the readers skip, `size` bytes in all, each ended by a line feed.
QByteArray filler(qint64 size)
{
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        // The last line is shortened to meet the size exactly: 250 bytes become lines of 100, 100
        // and 50, line feeds included.
        const qint64 line = std::min<qint64>(100, size - bytes.size());
        bytes.append(QByteArray(line - 1, 'x')).append('\n');
    }
    return bytes;
}

class FileActionLogTest : public ::testing::Test
{
protected:
    // Members are built in this order: the path needs the folder and the log needs the path. The
    // folders below dir don't exist until something is written.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("support/Brenvoll/file_actions.log.jsonl"));
    FileActionLog log{path};
};
} // namespace

TEST_F(FileActionLogTest, FirstAppendCreatesTheFileAndOptionalKeysStayOut)
{
    const Entry bare{at(0), Entry::Kind::createDir, std::nullopt, QStringLiteral("/home/u/Downloads/Images"), std::nullopt, std::nullopt};
    log.append(bare);
    // Compared as bytes to fix the written form: sorted keys, escaped slashes, a stamp ending in
    // Z, and no key for an absent source, task or note.
    EXPECT_EQ(readAll(path),
              QByteArray(R"({"destination":"\/home\/u\/Downloads\/Images","kind":"createDir","timestamp":"2025-01-31T09:15:00Z"})"
                         "\n"));
    log.append(entry(1, {}, QStringLiteral("tidy up")));
    EXPECT_EQ(log.recent(10), (QList<Entry>{bare, entry(1, {}, QStringLiteral("tidy up"))}));
}

TEST_F(FileActionLogTest, ReadersSkipLinesThatAreNotEntries)
{
    const QByteArray good = entry(1).encoded();
    // Each line breaks one rule: not JSON, an unknown kind, a fraction of a second, an offset in
    // place of Z, no destination, a note that is no string, and an array in place of an object.
    const QByteArray lines[] = {
        "garbage",
        R"({"timestamp":"2025-01-31T09:15:00Z","kind":"delete","destination":"/x"})",
        R"({"timestamp":"2025-01-31T09:15:00.250Z","kind":"move","destination":"/x"})",
        R"({"timestamp":"2025-01-31T10:15:00+01:00","kind":"move","destination":"/x"})",
        R"({"timestamp":"2025-01-31T09:15:00Z","kind":"move"})",
        R"({"timestamp":"2025-01-31T09:15:00Z","kind":"move","destination":"/x","note":7})",
        R"(["2025-01-31T09:15:00Z","move","/x"])",
    };
    QByteArray file = good + '\n';
    for (const QByteArray &line : lines)
        file += line + '\n';
    // Readers accept any key order, unescaped slashes and null for an absent value.
    file += R"({"note":null,"destination":"/home/u/y","kind":"rename","timestamp":"2025-01-31T09:15:02Z"})" "\n\n";
    writeAll(path, file);

    const Entry renamed{at(2), Entry::Kind::rename, std::nullopt, QStringLiteral("/home/u/y"), std::nullopt, std::nullopt};
    EXPECT_EQ(log.recent(50), (QList<Entry>{entry(1), renamed}));
    // Every path holds a slash, so the search matches all it can read and must skip the same lines
    // as recent().
    EXPECT_EQ(log.search(QStringLiteral("/"), 50), (QList<Entry>{entry(1), renamed}));
    EXPECT_TRUE(log.recent(0).isEmpty());
}

TEST_F(FileActionLogTest, RecentKeepsTheNewestInFileOrder)
{
    EXPECT_TRUE(log.recent(50).isEmpty()); // no file yet
    QByteArray file;
    for (int i = 1; i <= 120; ++i) {
        file += entry(i).encoded() + '\n';
        // The bad line falls among the last 50 lines, so a reader that counted lines instead of
        // entries would start at entry 72, not 71.
        if (i == 100)
            file += "{not json\n";
    }
    writeAll(path, file);
    QList<Entry> expected;
    for (int i = 71; i <= 120; ++i)
        expected.append(entry(i));
    EXPECT_EQ(log.recent(50), expected);
    EXPECT_EQ(log.recent(500).size(), 120);
}

TEST_F(FileActionLogTest, SearchLooksAtTheLastThousandAndKeepsTheNewestMatches)
{
    QList<Entry> matching;
    QByteArray file;
    // Entry 0 matches but lies before the last 1,000.
    file += entry(0, QStringLiteral("/home/u/Downloads/old.pdf")).encoded() + '\n';
    for (int i = 1; i <= 1000; ++i) {
        Entry next = entry(i);
        // Picks 10, 20 and so on up to 700, which makes 70 matches among the last 1,000 entries.
        if (i % 10 == 0 && matching.size() < 70) {
            // Every letter case, in the source, the destination or the note.
            switch (matching.size() % 3) {
            case 0: next.source = QStringLiteral("/home/u/DOWNLOADS/a-%1").arg(i); break;
            case 1: next.destination = QStringLiteral("/home/u/downloads/b-%1").arg(i); break;
            default: next.note = QStringLiteral("from Downloads"); break;
            }
            matching.append(next);
        }
        file += next.encoded() + '\n';
    }
    writeAll(path, file);
    ASSERT_EQ(matching.size(), 70);
    // Of the 70 matches the oldest 20 go, leaving the newest 50 in file order.
    EXPECT_EQ(log.search(QStringLiteral("Downloads"), 50), matching.mid(20));
    EXPECT_EQ(log.search(QStringLiteral("downloads"), 500), matching);
    // Only entry 0 holds this name, and it is the 1,001st line from the end.
    EXPECT_TRUE(log.search(QStringLiteral("old.pdf"), 50).isEmpty());
}

TEST_F(FileActionLogTest, SizeCheckDropsTheOlderHalfAtALineStart)
{
    const QByteArray line = entry(1).encoded() + '\n';
    // After this append the file holds exactly the limit: kept.
    writeAll(path, filler(FileActionLog::maxBytes - line.size()));
    log.append(entry(1));
    const QByteArray full = readAll(path);
    ASSERT_EQ(full.size(), FileActionLog::maxBytes);

    // One line more takes the file over the limit, which sets off the cut.
    log.append(entry(2));
    const QByteArray grown = full + entry(2).encoded() + '\n';
    const QByteArray trimmed = readAll(path);
    // The cut comes just after the first line feed at or past the middle, so what is kept starts
    // with a whole line.
    EXPECT_EQ(trimmed, grown.mid(grown.indexOf('\n', grown.size() / 2) + 1));
    EXPECT_LT(trimmed.size(), FileActionLog::maxBytes / 2 + 100);
    EXPECT_EQ(log.recent(5), (QList<Entry>{entry(1), entry(2)}));
}

TEST_F(FileActionLogTest, OversizedFileWithoutALineFeedAfterTheMiddleIsLeft)
{
    // In the first case the only line feed is at byte 1000, far before the middle, so there is no
    // line start to cut at and the file stays over the limit.
    const QByteArray cases[] = {
        QByteArray(1000, 'x') + '\n' + QByteArray(FileActionLog::maxBytes, 'y'),
        // The line feed that ends the file is no place to cut: nothing would be kept.
        QByteArray(1000, 'x') + '\n' + QByteArray(FileActionLog::maxBytes, 'y') + '\n',
    };
    for (const QByteArray &bytes : cases) {
        writeAll(path, bytes);
        log.trimIfTooLarge();
        EXPECT_EQ(readAll(path), bytes);
    }
}

TEST_F(FileActionLogTest, AnEntryAfterATornLineStartsALineOfItsOwn)
{
    // The torn text has no line feed, so append() has to write one first; joined to it, entry 2
    // would be unreadable too.
    writeAll(path, entry(1).encoded() + '\n' + R"({"timestamp":"2025-01)");
    log.append(entry(2));
    EXPECT_EQ(log.recent(5), (QList<Entry>{entry(1), entry(2)}));
}
