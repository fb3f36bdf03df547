#include "agent/MemoryStore.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"
#include "tools/LocalTools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using json = nlohmann::json;

namespace {
class LocalToolsTest : public ::testing::Test
{
protected:
    QString dispatch(const QString &name, json input)
    {
        return EventLoop::await(tools.dispatch(name, std::move(input), ToolContext{}));
    }

    QTemporaryDir dir;
    ManualClock clock;
    MemoryStore store{MemoryStore::Services{dir.filePath(QStringLiteral("Parlune")), &clock, nullptr, QStringList{}}};
    LocalTools tools{LocalTools::Services{&store}};
    const QString placeholder = store.currentMemory();
};
} // namespace

TEST_F(LocalToolsTest, CatalogueHoldsTheTwentyToolsInOrder)
{
    const json &all = LocalTools::allDefinitions();
    std::vector<std::string> names;
    for (const json &definition : all) {
        names.push_back(definition["name"].get<std::string>());
        EXPECT_EQ(definition.size(), 3u) << names.back();
        EXPECT_TRUE(definition["description"].is_string()) << names.back();
        const json &schema = definition["input_schema"];
        EXPECT_EQ(schema["type"], "object") << names.back();
        EXPECT_TRUE(schema["properties"].is_object()) << names.back();
        EXPECT_TRUE(schema["required"].is_array()) << names.back();
        for (const json &required : schema["required"])
            EXPECT_TRUE(schema["properties"].contains(required.get<std::string>())) << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"list_dir", "move_file", "create_dir", "organise_files", "read_text_file",
                                               "recall_file_actions", "compose_mail_draft", "compose_message", "compose_note",
                                               "scaffold_app_project", "remember", "forget", "run_gog", "add_reminder",
                                               "create_note", "read_unread_mail", "read_current_tab", "list_today_events",
                                               "find_open_slot", "create_calendar_event"}));
    for (const std::size_t index : {5u, 15u, 16u, 17u})
        EXPECT_EQ(all[index]["input_schema"]["required"], json::array()) << names[index];
    EXPECT_EQ(all[1]["input_schema"]["required"], json::array({"source", "destination"}));
    EXPECT_EQ(all[9]["input_schema"]["properties"]["sources"]["items"],
              (json{{"type", "object"},
                    {"properties", {{"filename", {{"type", "string"}}}, {"content", {{"type", "string"}}}}},
                    {"required", json::array({"filename", "content"})}}));
    EXPECT_EQ(all[12]["input_schema"]["properties"]["args"]["items"], (json{{"type", "string"}}));
    EXPECT_EQ(all[16]["input_schema"]["properties"]["browser"]["enum"], json::array({"safari", "chrome"}));
    // Shared, built once.
    EXPECT_EQ(&LocalTools::allDefinitions(), &all);
}

TEST_F(LocalToolsTest, UnknownNamesAreAnsweredAsSuch)
{
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("Remember"), QStringLiteral("unknown tool: Remember")},
        {QStringLiteral("REMEMBER"), QStringLiteral("unknown tool: REMEMBER")},
        {QString(), QStringLiteral("unknown tool: ")},
        {QStringLiteral("ask_user"), QStringLiteral("unknown tool: ask_user")},
        {QStringLiteral("remember "), QStringLiteral("unknown tool: remember ")},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(dispatch(name, {{"fact", "Sam is my partner"}}), expected) << name.toStdString();
    EXPECT_EQ(store.currentMemory(), placeholder);
}

TEST_F(LocalToolsTest, DayOffsetIsAnIntegralNumberOrZero)
{
    const QList<QPair<json, int>> cases{
        {json::object(), 0},
        {{{"day_offset", 2}}, 2},
        {{{"day_offset", 2.0}}, 2},
        {{{"day_offset", -1}}, -1},
        {{{"day_offset", "1"}}, 0},
        {{{"day_offset", 1.5}}, 0},
        {{{"day_offset", true}}, 0},
        {{{"day_offset", nullptr}}, 0},
        {{{"day_offset", 1e12}}, 0},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(LocalTools::dayOffset(input), expected) << input.dump();
}

TEST_F(LocalToolsTest, RememberAndForgetOverMemory)
{
    for (const json &input : {json::object(), json{{"fact", "   "}}, json{{"fact", 42}}, json{{"fact", nullptr}}})
        EXPECT_EQ(dispatch(QStringLiteral("remember"), input), QStringLiteral("missing 'fact'")) << input.dump();
    EXPECT_EQ(store.currentMemory(), placeholder);

    EXPECT_EQ(dispatch(QStringLiteral("remember"), {{"fact", "  Sam is my partner \n"}, {"extra", 1}}),
              QStringLiteral("remembered: Sam is my partner"));
    EXPECT_TRUE(store.currentMemory().endsWith(QStringLiteral("\n- Sam is my partner\n")));
    // Already known: the same answer, nothing added.
    const QString before = store.currentMemory();
    EXPECT_EQ(dispatch(QStringLiteral("remember"), {{"fact", "sam is my partner"}}), QStringLiteral("remembered: sam is my partner"));
    EXPECT_EQ(store.currentMemory(), before);
    // The answer is the fact as stored: one line, at most 300 characters.
    EXPECT_EQ(dispatch(QStringLiteral("remember"), {{"fact", "Kim is my sister\nand lives in Lyon"}}),
              QStringLiteral("remembered: Kim is my sister and lives in Lyon"));
    EXPECT_TRUE(store.currentMemory().endsWith(QStringLiteral("\n- Kim is my sister and lives in Lyon\n")));
    const std::string longFact = "I keep a list: " + std::string(400, 'x');
    EXPECT_EQ(dispatch(QStringLiteral("remember"), {{"fact", longFact}}),
              QStringLiteral("remembered: ") + QString::fromStdString(longFact).left(300));
    EXPECT_TRUE(store.currentMemory().endsWith(QStringLiteral("\n- ") + QString::fromStdString(longFact).left(300) + QStringLiteral("\n")));
    EXPECT_EQ(dispatch(QStringLiteral("forget"), {{"needle", "Kim is"}}), QStringLiteral("forgot any lines containing: Kim is"));
    EXPECT_EQ(dispatch(QStringLiteral("forget"), {{"needle", "I keep a list"}}), QStringLiteral("forgot any lines containing: I keep a list"));
    EXPECT_EQ(store.currentMemory(), before);

    for (const json &input : {json::object(), json{{"needle", "\n"}}, json{{"needle", json::array({"Sam"})}}})
        EXPECT_EQ(dispatch(QStringLiteral("forget"), input), QStringLiteral("missing 'needle'")) << input.dump();
    EXPECT_EQ(store.currentMemory(), before);
    EXPECT_EQ(dispatch(QStringLiteral("forget"), {{"needle", " Kim "}}), QStringLiteral("forgot any lines containing: Kim"));
    EXPECT_EQ(store.currentMemory(), before);
    EXPECT_EQ(dispatch(QStringLiteral("forget"), {{"needle", "SAM"}}), QStringLiteral("forgot any lines containing: SAM"));
    EXPECT_FALSE(store.currentMemory().contains(QStringLiteral("Sam")));
}
