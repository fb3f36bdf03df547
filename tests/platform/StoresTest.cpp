/*
 * Checks the stores on disk by writing through one object or call and then reading through a fresh
 * one, or by looking at the raw bytes and the folder around them. The JSON and defaults tests each
 * work in their own QTemporaryDir, so they share no files and can run in any order. The AppPaths
 * test uses the folders AppPaths itself returns. Damaged input is planted with writeAll, and what
 * is left on disk is compared through readAll.
 */
#include "platform/AppPaths.h"
#include "platform/DateCodec.h"
#include "platform/JsonFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {
QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Returns void because ASSERT_TRUE needs it; a failed open ends only this helper, and the calling
// test goes on. The QFile closes on return, so the bytes are on disk before the code under test
// looks.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

TEST(UserDefaults, KeepsEveryValueTypeAcrossARestart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    {
        // The inner scope destroys this store before the second one opens the path, so the values
        // below can come only from the file.
        UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("s"), QStringLiteral("text"));
        defaults.setValue(QStringLiteral("b"), true);
        defaults.setValue(QStringLiteral("i"), qint64(42));
        defaults.setValue(QStringLiteral("d"), 2.5);
        // The explicit length keeps all three bytes: without it the leading NUL would end the
        // array at once. 0xff is never valid UTF-8, so the bytes would not survive as plain JSON
        // text.
        defaults.setValue(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
        defaults.setValue(QStringLiteral("mixed"), QVariantList{QStringLiteral("fn"), qint64(7)});
        defaults.setValue(QStringLiteral("dict"), QVariantMap{{QStringLiteral("k"), false}});
    }
    UserDefaults reread(path);
    EXPECT_EQ(reread.string(QStringLiteral("s")), QStringLiteral("text"));
    EXPECT_EQ(reread.boolean(QStringLiteral("b")), true);
    EXPECT_EQ(reread.integer(QStringLiteral("i")), 42);
    EXPECT_EQ(reread.number(QStringLiteral("d")), 2.5);
    EXPECT_EQ(reread.data(QStringLiteral("data")), QByteArray("\x00\x01\xff", 3));
    const QVariantList mixed = reread.array(QStringLiteral("mixed")).value();
    ASSERT_EQ(mixed.size(), 2);
    EXPECT_EQ(mixed[0].metaType().id(), QMetaType::QString);
    EXPECT_EQ(mixed[1].metaType().id(), QMetaType::LongLong); // a number among strings stays a number
    EXPECT_EQ(reread.dictionary(QStringLiteral("dict"))->value(QStringLiteral("k")), QVariant(false));

    // Typed reads never convert: a string is not a bool, an integer is not a string.
    EXPECT_FALSE(reread.boolean(QStringLiteral("s")));
    EXPECT_FALSE(reread.string(QStringLiteral("i")));
    EXPECT_FALSE(reread.boolValue(QStringLiteral("missing")));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(UserDefaults, AnnouncesChangesAndRemovals)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    QStringList changed;
    QObject::connect(&defaults, &UserDefaults::changed, [&](const QString &key) { changed << key; });
    defaults.setValue(QStringLiteral("a"), 1);
    defaults.remove(QStringLiteral("a"));
    defaults.remove(QStringLiteral("never-set"));
    // One "a" is for the set and one for the removal; removing a key that was never set announces
    // nothing.
    EXPECT_EQ(changed, (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
    EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
}

TEST(JsonFile, CorruptFileIsSetAsideNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.json"));
    writeAll(path, "{\"entries\": [1, 2,");
    EXPECT_FALSE(JsonFile::read(path));
    EXPECT_FALSE(QFile::exists(path));
    // The wildcard allows for a suffix that varies. The size check has to stop the test before
    // first(), which needs a non-empty list.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("history.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside.first())), QByteArray("{\"entries\": [1, 2,"));

    // The store starts empty and its next write creates a fresh file beside the kept one.
    ASSERT_TRUE(JsonFile::write(path, nlohmann::ordered_json{{"entries", nlohmann::ordered_json::array()}},
                                JsonFile::Style::Compact));
    EXPECT_EQ(readAll(path), QByteArray("{\"entries\":[]}"));
}

TEST(JsonFile, CorruptDefaultsAreSetAsideAndStartEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    // This is valid JSON, but an array at the top level, so defaults need an object and not merely
    // text that parses.
    writeAll(path, "[1, 2, 3]");
    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.contains(QStringLiteral("anything")));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("defaults.json.corrupt-*")}).size(), 1);
}

TEST(JsonFile, StylesAndAtomicWrite)
{
    // ordered_json keeps insertion order, so Compact must give zeta before alpha, while
    // PrettySorted must sort the nested object's keys too.
    nlohmann::ordered_json doc;
    doc["zeta"] = 1;
    doc["alpha"] = nlohmann::ordered_json{{"b", 2}, {"a", 1}};
    EXPECT_EQ(JsonFile::encode(doc, JsonFile::Style::Compact), QByteArray(R"({"zeta":1,"alpha":{"b":2,"a":1}})"));
    EXPECT_EQ(JsonFile::encode(doc, JsonFile::Style::PrettySorted),
              QByteArray("{\n  \"alpha\": {\n    \"a\": 1,\n    \"b\": 2\n  },\n  \"zeta\": 1\n}"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested/store.json"));
    ASSERT_TRUE(JsonFile::write(path, doc, JsonFile::Style::Compact));
    // The test never creates "nested", so the write has to. Listing exactly one file also proves
    // no temporary file stays behind.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("nested"))).entryList(QDir::Files), QStringList{QStringLiteral("store.json")});
    EXPECT_EQ(JsonFile::read(path).value(), doc);

    // A folder in the way makes the write fail without touching anything.
    EXPECT_FALSE(JsonFile::write(dir.path(), doc, JsonFile::Style::Compact));
}

TEST(DateCodec, RoundTrips)
{
    const QDateTime date(QDate(2026, 12, 12), QTime(18, 21, 19), QTimeZone::utc());
    EXPECT_EQ(DateCodec::toIso8601(date), QStringLiteral("2026-12-12T18:21:19Z"));
    EXPECT_EQ(DateCodec::fromIso8601(QStringLiteral("2026-12-12T18:21:19Z")), date);
    // 19:21:19 at +01:00 is 18:21:19 UTC; QDateTime compares instants, so the differing offsets do
    // not matter.
    EXPECT_EQ(DateCodec::fromIso8601(QStringLiteral("2026-12-12T19:21:19.000+01:00")), date);
    EXPECT_FALSE(DateCodec::fromIso8601(QStringLiteral("yesterday")));

    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(DateCodec::toReferenceSeconds(reference), 0.0);
    // 1500 ms is 1.5 s, which a double holds exactly, so plain equality works.
    EXPECT_EQ(DateCodec::toReferenceSeconds(reference.addMSecs(1500)), 1.5);
    EXPECT_EQ(DateCodec::fromReferenceSeconds(1.5), reference.addMSecs(1500));
}

TEST(AppPaths, PrivateFoldersAndStaleRecordings)
{
    for (const QString &dir : {AppPaths::parluneDir(), AppPaths::brenvollDir(), AppPaths::tempDir()}) {
        EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
        EXPECT_EQ(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    }
    EXPECT_TRUE(AppPaths::parluneDir().startsWith(AppPaths::applicationSupport()));
    writeAll(AppPaths::tempFile(QStringLiteral("brenvoll-ptt-1.wav")), "RIFF");
    writeAll(AppPaths::tempFile(QStringLiteral("keep.txt")), "x");
    // The count is 1 only when the temp folder holds no other matching recording beforehand;
    // keep.txt must be neither counted nor deleted.
    EXPECT_EQ(AppPaths::clearStaleRecordings(), 1);
    EXPECT_TRUE(QFile::exists(AppPaths::tempFile(QStringLiteral("keep.txt"))));
}
