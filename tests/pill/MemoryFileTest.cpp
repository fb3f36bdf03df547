/*
 * Checks how a memory file becomes a bounded text: whole when small, only its last whole lines
 * when it exceeds 64 KiB, and empty when it is missing or not valid UTF-8. Each test that reads a
 * file has its own temporary directory. A MemoryFile object carries state from one read to the
 * next, which the log line counts bring out.
 */
#include "pill/MemoryFile.h"

#include "support/LogCapture.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
using namespace Qt::Literals::StringLiterals;

// Just the fixed start of the log line is matched, so the wording after it is not pinned.
const QString cutLine = u"Brenvoll MemoryFile: memory.md holds"_s;

// Opening with WriteOnly truncates, so a second call replaces the earlier content. The file is
// closed when the function returns, which puts the bytes on disk before a test reads them. A
// failed ASSERT leaves this helper only, not the calling test.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// `count` lines of exactly 100 bytes each, numbered from 1.
QByteArray lines(int count)
{
    QByteArray bytes;
    // 7 bytes of "- fact ", 5 digits, 87 fillers and the line feed make 100. A number above 99999
    // would make its line longer.
    for (int i = 1; i <= count; ++i)
        bytes += QByteArray("- fact ") + QByteArray::number(i).rightJustified(5, '0') + QByteArray(87, 'x') + '\n';
    return bytes;
}

TEST(MemoryFile, SmallFileIsReadWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"memory.md"_s);
    write(path, "- tea ☕\n");
    LogCapture log;
    const MemoryFile::Contents contents = MemoryFile(path).read();
    // Bytes are counted, not characters: the cup takes three bytes in UTF-8, so 6 + 3 + 1 = 10.
    EXPECT_EQ(contents.byteCount, 10);
    EXPECT_EQ(contents.text, u"- tea ☕\n"_s);
    EXPECT_FALSE(contents.cut);
    EXPECT_TRUE(log.startingWith(cutLine).isEmpty());
}

TEST(MemoryFile, LargeFileGivesItsLastLinesAndOneLogLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"memory.md"_s);
    const QByteArray bytes = lines(2048);
    ASSERT_EQ(bytes.size(), 204'800);
    write(path, bytes);

    LogCapture log;
    MemoryFile file(path);
    const MemoryFile::Contents contents = file.read();
    file.read();
    // The count is that of the whole file, even though the text holds only 65,500 bytes of it.
    EXPECT_EQ(contents.byteCount, 204'800);
    EXPECT_TRUE(contents.cut);
    // 655 whole lines fit in 64 KiB; the 656th from the end would be cut in the middle.
    EXPECT_EQ(contents.text, QString::fromUtf8(bytes.right(655 * 100)));
    // 2048 - 655 = 1393 lines are dropped, so the first one kept is number 1394.
    EXPECT_TRUE(contents.text.startsWith(u"- fact 01394"_s));
    EXPECT_EQ(log.startingWith(cutLine).size(), 1);

    // Small again, then large again: the cut is told once more.
    write(path, "- one\n");
    // This read must come between the two large ones: as shown above, repeated cut reads on one
    // object log a single line.
    EXPECT_FALSE(file.read().cut);
    write(path, bytes);
    file.read();
    EXPECT_EQ(log.startingWith(cutLine).size(), 2);
}

TEST(MemoryFile, TailThatStartsALineKeepsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"memory.md"_s);
    // The byte before the last 64 KiB is a line break: the whole tail is kept.
    const QByteArray tail = QByteArray(MemoryFile::maxPromptBytes - 1, 'y') + '\n';
    // The file is 100 bytes over the limit. The tail's only line feed is its last byte, so
    // skipping to the next line start without looking at the byte before the tail would leave
    // nothing.
    write(path, QByteArray(99, 'x') + '\n' + tail);
    EXPECT_EQ(MemoryFile(path).read().text, QString::fromLatin1(tail));
}

TEST(MemoryFile, MissingOrUnreadableFileCountsAsEmpty)
{
    QTemporaryDir dir;
    const QString invalid = dir.filePath(u"invalid.md"_s);
    // The byte 0xff cannot occur in UTF-8, so decoding must fail.
    write(invalid, "\xff\xfe not text");
    for (const QString &path : {dir.filePath(u"missing.md"_s), invalid}) {
        const MemoryFile::Contents contents = MemoryFile(path).read();
        // No count is given even for invalid.md, which does hold bytes.
        EXPECT_EQ(contents.byteCount, std::nullopt);
        EXPECT_EQ(contents.text, u""_s);
    }
}

TEST(MemoryFile, MemoryBlock)
{
    // Empty memory gives no heading either, not a heading with nothing below it.
    EXPECT_EQ(MemoryFile::memoryBlock({}), u""_s);
    EXPECT_EQ(MemoryFile::memoryBlock(u"- tea\n"_s), u"\n## Durable memory (memory.md)\n- tea\n"_s);
}

} // namespace
