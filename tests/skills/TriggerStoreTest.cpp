/*
 * Checks how TriggerStore reads its rules file. A table of file contents is compared with the
 * number of rules, the start of the problem text and what is left on disk, and a second test
 * decodes one rule field by field. The JSON is put together as text, since many rows need input
 * that is malformed or has a wrong value. The store reads when it is constructed, so the file must
 * be complete on disk before that.
 */
#include "skills/TriggerStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One id is in upper case and the other in lower case; the row with two rules needs both to be
// accepted.
const char *const id1 = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const char *const id2 = "a8098c1a-f86e-11da-bd1a-00112444be1e";

// The pieces go in as raw JSON: an event brings its own quotes, enabled can be null, and extra has
// to begin with a comma because it follows the last member.
QByteArray rule(const char *id = id1, const QByteArray &extra = {}, const QByteArray &enabled = "true",
                const QByteArray &event = "\"appBecameActive\"")
{
    return QByteArray(R"({"id": ")") + id + R"(", "name": "Mail hello", "event": )" + event
        + R"(, "matchPattern": "Mail", "action": "pasteText", "actionPayload": "Hello!", "enabled": )" + enabled + extra + "}";
}

// Lists renamed copies of a bad file; the table expects none in any row.
QStringList setAside(const QDir &folder)
{
    return folder.entryList({QStringLiteral("triggers.json.corrupt-*")}, QDir::Files);
}

} // namespace

// A file with a mistake gives no rules and stays where it is (only the user writes it); the
// problem names the line and column where the mistake starts.
TEST(TriggerStore, ReadsTheWholeFileOrNothing)
{
    const QByteArray lacksEnabled = R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "name": "", "event": "appBecameActive", "matchPattern": "", "action": "openURL", "actionPayload": ""})";
    // Lines and columns count from 1. For a bad value they point at the start of the rule, not at
    // the member: in " [ {" the brace is the fourth character, hence column 4. For a file cut
    // short they point just past the end: its 8 characters give column 9.
    const struct {
        const char *label;
        std::optional<QByteArray> file; // none: no file at all
        qsizetype rules;
        const char *problem; // the start of TriggerStore::problem(), "" for none
    } rows[] = {
        {"no file", std::nullopt, 0, ""},
        {"empty list", "[]", 0, ""},
        {"two rules", "[" + rule() + "," + rule(id2, ", \"note\": \"ignored\"", "false") + "]", 2, ""},
        {"same id twice", "[" + rule() + "," + rule() + "]", 2, ""},
        {"one lacks enabled", "[\n  " + rule() + ",\n  " + lacksEnabled + ",\n  " + rule() + "\n]", 0,
         "triggers.json, line 3, column 3: rule 2: "},
        {"event in other case", "[" + rule(id1, {}, "true", "\"AppBecameActive\"") + "]", 0, "triggers.json, line 1, column 2: rule 1: "},
        {"enabled null", " [ " + rule(id1, {}, "null") + "]", 0, "triggers.json, line 1, column 4: rule 1: "},
        {"braced id", "[" + rule("{6F9619FF-8B86-D011-B42D-00C04FC964FF}") + "]", 0, "triggers.json, line 1, column 2: rule 1: "},
        {"object at the top", "\n\n  " + rule(), 0, "triggers.json, line 3, column 3: the top level is not a list"},
        {"missing comma", "[\n {\"id\": \"x\"\n  \"name\": true}]", 0, "triggers.json, line 3, column 3: syntax error"},
        {"bad literal", "[\n  tru ]", 0, "triggers.json, line 2, column 3: syntax error"},
        {"cut short", "[{\"id\": ", 0, "triggers.json, line 1, column 9: syntax error"},
    };
    for (const auto &row : rows) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Brenvoll/triggers.json"));
        if (row.file) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            // The file is closed and flushed when this block ends, before the store reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*row.file);
        }
        TriggerStore store(path);
        EXPECT_EQ(store.triggers().size(), row.rules) << row.label;
        // In the row without a file nothing above creates the folder, so the store has to.
        EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).isDir()) << row.label;
        EXPECT_TRUE(setAside(QFileInfo(path).absoluteDir()).isEmpty()) << row.label;
        EXPECT_EQ(QFileInfo::exists(path), row.file.has_value()) << row.label;
        // Any text starts with "", so rows without a problem need the comparison for equality
        // instead.
        if (*row.problem)
            EXPECT_TRUE(store.problem().startsWith(QString::fromUtf8(row.problem))) << row.label << ": " << store.problem().toStdString();
        else
            EXPECT_EQ(store.problem(), QString()) << row.label;
    }
}

TEST(TriggerStore, DecodesEveryField)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("triggers.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The members come in the reverse of the order rule() writes, so they must be found by name
    // and not by position.
    file.write(R"([{"enabled": false, "actionPayload": "https://example.com", "action": "openURL",
                    "matchPattern": "", "event": "scheduledFridayEvening", "name": "Weekly", "id": "a8098c1a-f86e-11da-bd1a-00112444be1e"}])");
    file.close();
    TriggerStore store(path);
    ASSERT_EQ(store.triggers().size(), 1);
    const Trigger expected{QUuid::fromString(QStringLiteral("a8098c1a-f86e-11da-bd1a-00112444be1e")), QStringLiteral("Weekly"),
                           TriggerEvent::scheduledFridayEvening, QString(), TriggerAction::openURL,
                           QStringLiteral("https://example.com"), false};
    EXPECT_EQ(store.triggers().first(), expected);
    // Equal rules must hash alike, or hashed containers would lose them.
    EXPECT_EQ(qHash(store.triggers().first()), qHash(expected));

    // Read once: later edits wait for the next launch.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[]");
    file.close();
    EXPECT_EQ(store.triggers().size(), 1);
}
