/*
 * Tests a store that appends log entries as JSON lines to one file per UTC day and cleans the
 * field values on the way. Tests call append, then flush before they read the file or move the
 * clock, because a line gets its time only when it is written. Some tests compare raw bytes, while
 * others go through a fixture helper that parses the single line and returns its fields. The last
 * test covers a separate Markdown file for review comments, which the store creates once and then
 * leaves to the user.
 */
#include "agent/MessageLogStore.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

using json = nlohmann::json;

namespace {
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class MessageLogStoreTest : public ::testing::Test
{
protected:
    QString logs() const { return dir.filePath(QStringLiteral("Parlune/logs")); }
    // The day is the UTC date, so "2027-01-15" gives messages-2027-01-15.jsonl.
    QString dayFile(const char *day) const { return logs() + QStringLiteral("/messages-") + QLatin1String(day) + QStringLiteral(".jsonl"); }

    // The fields of the one line an append writes.
    json loggedFields(const QVariantMap &fields)
    {
        // Removing the file first lets one test call this several times and still find a single
        // line. The fixed date means that callers must not move the clock past midnight UTC.
        QFile::remove(dayFile("2027-01-15"));
        store.append(QStringLiteral("agent"), QStringLiteral("user"), QStringLiteral("spawn"), fields);
        store.flush();
        const QByteArray bytes = readBytes(dayFile("2027-01-15"));
        // A non-fatal check is required here, because googletest's ASSERT macros work only in
        // functions that return void.
        EXPECT_EQ(bytes.count('\n'), 1) << bytes.toStdString();
        return json::parse(bytes.toStdString(), nullptr, false).value("fields", json());
    }

    QTemporaryDir dir;
    ManualClock clock;
    // Declared last because its initializer uses dir and clock. Members are destroyed in reverse
    // order, so the store also goes before the clock it points to.
    MessageLogStore store{logs(), &clock};
};
} // namespace

TEST_F(MessageLogStoreTest, LineIsCompactSortedWithEscapedSlashes)
{
    // Keys come out sorted at both levels, whatever order the arguments had. Slashes gain a
    // backslash, while the dash stays as raw UTF-8.
    store.append(QStringLiteral("pill"), QStringLiteral("user"), QStringLiteral("submit"),
                 {{QStringLiteral("text"), QStringLiteral("see https://example.com/a \"b\" — ok")},
                  {QStringLiteral("conversation_id"), QStringLiteral("6F1C2D3E-0000-4000-8000-00000000000A")}});
    store.flush(); // the time stamp is taken when the line is written
    // 08:16:40 plus 2.5 s is 08:16:42.5, and the expected stamp ends in 42Z: fractions of a second
    // are dropped.
    clock.advanceMs(2500);
    // The null task_id is written as an empty string, so its key stays in the line.
    store.append(QStringLiteral("agent"), QStringLiteral("assistant"), QStringLiteral("complete"),
                 {{QStringLiteral("turns"), 3},
                  {QStringLiteral("cited_urls"), QStringList{QStringLiteral("https://a.example/x")}},
                  {QStringLiteral("task_id"), QString()}});
    store.flush();
    EXPECT_EQ(readBytes(dayFile("2027-01-15")),
              QByteArray("{\"direction\":\"user\",\"event\":\"submit\",\"fields\":{\"conversation_id\":"
                         "\"6F1C2D3E-0000-4000-8000-00000000000A\",\"text\":\"see https:\\/\\/example.com\\/a "
                         "\\\"b\\\" \xe2\x80\x94 ok\"},\"lane\":\"pill\",\"timestamp\":\"2027-01-15T08:16:40Z\"}\n"
                         "{\"direction\":\"assistant\",\"event\":\"complete\",\"fields\":{\"cited_urls\":"
                         "[\"https:\\/\\/a.example\\/x\"],\"task_id\":\"\",\"turns\":3},\"lane\":\"agent\","
                         "\"timestamp\":\"2027-01-15T08:16:42Z\"}\n"))
        << readBytes(dayFile("2027-01-15")).toStdString();
    // Entries can hold what the user typed, so group and others get no read permission.
    EXPECT_EQ(QFileInfo(dayFile("2027-01-15")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(MessageLogStoreTest, CredentialsAreRedactedAndValuesCleaned)
{
    struct Case {
        const char *name;
        QVariantMap fields;
        // nlohmann::json turns a braced list into an object when each element is a pair that
        // starts with a string, and into an array otherwise. That is why the items value below is
        // an array.
        json expected;
    };
    const QString longText(12001, u'x');
    // One character over the limit of 12000: the text is cut there and the note gives the number
    // removed, 12001 - 12000 = 1.
    const QString cut = QString(12000, u'x') + QStringLiteral("... [truncated 1 chars]");
    // Redaction goes by the key and ignores case, so even the number under max_tokens is replaced,
    // and a matching key hides a whole array with one string. It reaches nested objects too. Other
    // values are reduced: bytes to their count, a web address to its decoded path without host,
    // query or fragment, and a date to UTC in whole seconds, as 10:05:00.900 at +01:00 becomes
    // 09:05:00Z.
    const QList<Case> cases{
        {"credential keys", {{QStringLiteral("Authorization"), QStringLiteral("Bearer abc")},
                             {QStringLiteral("X-API-KEY"), QStringLiteral("k")},
                             {QStringLiteral("x_api_key"), QStringLiteral("k")},
                             {QStringLiteral("max_tokens"), 4096},
                             {QStringLiteral("client_secret"), QStringLiteral("s")},
                             {QStringLiteral("user_password"), QStringLiteral("p")},
                             {QStringLiteral("api-key"), QStringLiteral("kept")},
                             {QStringLiteral("author"), QStringLiteral("kept")}},
         {{"Authorization", "[redacted]"}, {"X-API-KEY", "[redacted]"}, {"x_api_key", "[redacted]"},
          {"max_tokens", "[redacted]"}, {"client_secret", "[redacted]"}, {"user_password", "[redacted]"},
          {"api-key", "kept"}, {"author", "kept"}}},
        {"nested object and a whole array",
         {{QStringLiteral("headers"), QVariantMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer abc")},
                                                  {QStringLiteral("accept"), QStringLiteral("*/*")}}},
          {QStringLiteral("tokens"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}}},
         {{"headers", {{"Authorization", "[redacted]"}, {"accept", "*/*"}}}, {"tokens", "[redacted]"}}},
        {"long strings inside an array", {{QStringLiteral("items"), QStringList{longText, QStringLiteral("short")}}},
         {{"items", {cut.toStdString(), "short"}}}},
        {"bytes, addresses, dates",
         {{QStringLiteral("blob"), QByteArray("12345")},
          {QStringLiteral("page"), QUrl(QStringLiteral("https://example.com/docs/a%20b?q=1#top"))},
          {QStringLiteral("file"), QUrl::fromLocalFile(QStringLiteral("/home/u/notes.md"))},
          {QStringLiteral("when"), QDateTime(QDate(2026, 1, 31), QTime(10, 5, 0, 900), Qt::OffsetFromUTC, 3600)},
          {QStringLiteral("ok"), true},
          {QStringLiteral("ratio"), 0.25}},
         {{"blob", {{"bytes", 5}, {"type", "data"}}}, {"page", "/docs/a b"}, {"file", "/home/u/notes.md"},
          {"when", "2026-01-31T09:05:00Z"}, {"ok", true}, {"ratio", 0.25}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loggedFields(c.fields), c.expected);
    }
}

TEST_F(MessageLogStoreTest, LengthsCountUserPerceivedCharacters)
{
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD"); // one character, four code units
    // 11999 letters plus one emoji are 12000 perceived characters but 12003 code units. The text
    // must come back whole, which a limit counted in code units would not allow.
    const QString exactly = QString(11999, u'a') + thumbs;
    EXPECT_EQ(loggedFields({{QStringLiteral("text"), exactly}})["text"], exactly.toStdString());

    // A letter with a combining accent is two code units but one character, so the note says 1,
    // and the cut falls before the letter and not between the two.
    const QString over = exactly + QStringLiteral("e\u0301"); // one more character
    EXPECT_EQ(loggedFields({{QStringLiteral("text"), over}})["text"],
              (exactly + QStringLiteral("... [truncated 1 chars]")).toStdString());
}

TEST_F(MessageLogStoreTest, NumberThatIsNotANumberDropsTheLine)
{
    // JSON has no way to write NaN or infinity, so the whole entry is dropped, even when the value
    // sits inside a list. The valid third entry shows that later lines are still written.
    store.append(QStringLiteral("agent"), QStringLiteral("assistant"), QStringLiteral("empty"),
                 {{QStringLiteral("turns"), std::nan("")}});
    store.append(QStringLiteral("agent"), QStringLiteral("assistant"), QStringLiteral("empty"),
                 {{QStringLiteral("nested"), QVariantList{std::numeric_limits<double>::infinity()}}});
    store.append(QStringLiteral("agent"), QStringLiteral("assistant"), QStringLiteral("empty"),
                 {{QStringLiteral("turns"), 2}});
    store.flush();
    const QByteArray bytes = readBytes(dayFile("2027-01-15"));
    EXPECT_EQ(bytes.count('\n'), 1);
    EXPECT_TRUE(bytes.contains("\"turns\":2")) << bytes.toStdString();
}

TEST_F(MessageLogStoreTest, EntriesAroundUtcMidnightGoToTwoFilesWhateverTheLocalZone)
{
    const QByteArray previous = qgetenv("TZ");
    // At UTC+14 both entries fall on 16 January local time, so file names taken from the local
    // date would put them into one file.
    qputenv("TZ", "Pacific/Kiritimati"); // UTC+14: local midnight is far from UTC midnight
    tzset();
    // 08:16:40 plus 15:43:19 is 23:59:59, and the extra 500 ms leave half a second before
    // midnight.
    clock.advanceMs((15 * 3600 + 43 * 60 + 19) * 1000LL + 500); // 23:59:59.5 UTC
    store.append(QStringLiteral("pill"), QStringLiteral("user"), QStringLiteral("submit"), {{QStringLiteral("text"), QStringLiteral("before")}});
    // Has to come before the clock moves on, or the first entry could be stamped after midnight
    // and land in the second file.
    store.flush();
    clock.advanceMs(1000);
    store.append(QStringLiteral("pill"), QStringLiteral("user"), QStringLiteral("submit"), {{QStringLiteral("text"), QStringLiteral("after")}});
    store.flush();
    qputenv("TZ", previous);
    tzset();

    const QByteArray first = readBytes(dayFile("2027-01-15"));
    const QByteArray second = readBytes(dayFile("2027-01-16"));
    EXPECT_TRUE(first.contains("\"before\"") && first.contains("\"2027-01-15T23:59:59Z\"")) << first.toStdString();
    EXPECT_TRUE(second.contains("\"after\"") && second.contains("\"2027-01-16T00:00:00Z\"")) << second.toStdString();
    EXPECT_EQ(first.count('\n') + second.count('\n'), 2);
}

TEST_F(MessageLogStoreTest, DeletedFolderIsRecreatedByTheNextEntry)
{
    store.append(QStringLiteral("pill"), QStringLiteral("user"), QStringLiteral("submit"), {{QStringLiteral("text"), QStringLiteral("one")}});
    // Makes sure the first line is on disk before the folder goes, so that it cannot turn up later
    // in the new file.
    store.flush();
    ASSERT_TRUE(QDir(logs()).removeRecursively());
    store.append(QStringLiteral("pill"), QStringLiteral("user"), QStringLiteral("submit"), {{QStringLiteral("text"), QStringLiteral("two")}});
    store.flush();
    const QByteArray bytes = readBytes(dayFile("2027-01-15"));
    EXPECT_EQ(bytes.count('\n'), 1);
    EXPECT_TRUE(bytes.contains("\"two\""));
    // The recreated folder has to be as private as the first one.
    EXPECT_EQ(QFileInfo(logs()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
}

TEST_F(MessageLogStoreTest, ReviewCommentsFileIsWrittenOnceAndNeverRewritten)
{
    const QString review = logs() + QStringLiteral("/agent-review-comments.md");
    // No entry has been appended at this point: building the fixture's store is enough to create
    // the file.
    const QByteArray initial = readBytes(review);
    EXPECT_EQ(initial.size(), 303);
    EXPECT_TRUE(initial.startsWith("# Parlune Agent Review Comments\n\nScribble feedback here"));
    EXPECT_TRUE(initial.endsWith("## YYYY-MM-DD - short topic\nWhat was wrong + what to do differently.\n"));

    // The empty content matters: a file the user has emptied still counts as present and must not
    // be filled again.
    for (const QByteArray &content : {QByteArray(), QByteArray("## 2027-01-14 - paths\nUse ~ less.\n")}) {
        QFile file(review);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing puts the content on disk before the second store looks at the file.
        file.close();
        // Both building a store on the existing folder and the explicit call after it have to
        // leave the file unchanged.
        MessageLogStore again(logs(), &clock);
        again.ensureAgentReviewCommentsFile();
        EXPECT_EQ(readBytes(review), content);
    }
}
