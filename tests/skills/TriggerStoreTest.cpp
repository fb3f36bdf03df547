#include "skills/TriggerStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char *const id1 = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const char *const id2 = "a8098c1a-f86e-11da-bd1a-00112444be1e";

QByteArray rule(const char *id = id1, const QByteArray &extra = {}, const QByteArray &enabled = "true",
                const QByteArray &event = "\"appBecameActive\"")
{
    return QByteArray(R"({"id": ")") + id + R"(", "name": "Mail hello", "event": )" + event
        + R"(, "matchPattern": "Mail", "action": "pasteText", "actionPayload": "Hello!", "enabled": )" + enabled + extra + "}";
}

QStringList setAside(const QDir &folder)
{
    return folder.entryList({QStringLiteral("triggers.json.corrupt-*")}, QDir::Files);
}

} // namespace

TEST(TriggerStore, ReadsTheWholeFileOrNothing)
{
    const struct {
        const char *label;
        std::optional<QByteArray> file; // none: no file at all
        qsizetype rules;
        bool setAside;
    } rows[] = {
        {"no file", std::nullopt, 0, false},
        {"empty list", "[]", 0, false},
        {"two rules", "[" + rule() + "," + rule(id2, ", \"note\": \"ignored\"", "false") + "]", 2, false},
        {"same id twice", "[" + rule() + "," + rule() + "]", 2, false},
        {"one lacks enabled", "[" + rule() + R"(, {"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "name": "", "event": "appBecameActive", "matchPattern": "", "action": "openURL", "actionPayload": ""}, )" + rule() + "]", 0, true},
        {"event in other case", "[" + rule(id1, {}, "true", "\"AppBecameActive\"") + "]", 0, true},
        {"enabled null", "[" + rule(id1, {}, "null") + "]", 0, true},
        {"braced id", "[" + rule("{6F9619FF-8B86-D011-B42D-00C04FC964FF}") + "]", 0, true},
        {"object at the top", rule(), 0, true},
        {"not JSON", "[{\"id\": ", 0, true},
    };
    for (const auto &row : rows) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Brenvoll/triggers.json"));
        if (row.file) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*row.file);
        }
        TriggerStore store(path);
        EXPECT_EQ(store.triggers().size(), row.rules) << row.label;
        EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).isDir()) << row.label;
        EXPECT_EQ(setAside(QFileInfo(path).absoluteDir()).size(), row.setAside ? 1 : 0) << row.label;
        EXPECT_EQ(QFileInfo::exists(path), row.file.has_value() && !row.setAside) << row.label;
    }
}

TEST(TriggerStore, DecodesEveryField)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("triggers.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"enabled": false, "actionPayload": "https://example.com", "action": "openURL",
                    "matchPattern": "", "event": "scheduledFridayEvening", "name": "Weekly", "id": "a8098c1a-f86e-11da-bd1a-00112444be1e"}])");
    file.close();
    TriggerStore store(path);
    ASSERT_EQ(store.triggers().size(), 1);
    const Trigger expected{QUuid::fromString(QStringLiteral("a8098c1a-f86e-11da-bd1a-00112444be1e")), QStringLiteral("Weekly"),
                           TriggerEvent::scheduledFridayEvening, QString(), TriggerAction::openURL,
                           QStringLiteral("https://example.com"), false};
    EXPECT_EQ(store.triggers().first(), expected);
    EXPECT_EQ(qHash(store.triggers().first()), qHash(expected));

    // Read once: later edits wait for the next launch.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[]");
    file.close();
    EXPECT_EQ(store.triggers().size(), 1);
}
