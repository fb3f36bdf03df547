#include "agent/AgentTask.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace {
const char *const kFullRecord = R"({
  "citedUrls": ["https://example.com/a"],
  "completedAt": "2026-01-31T09:06:00Z",
  "conversationId": "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",
  "error": null,
  "id": "6F1C2D3E-0000-4000-8000-00000000000A",
  "pendingQuestion": "Which folder?",
  "priorContext": "earlier",
  "prompt": "tidy my downloads",
  "result": "Done.",
  "seen": false,
  "startedAt": "2026-01-31T09:05:00Z",
  "status": "succeeded",
  "suggestedActions": ["Open Downloads"],
  "title": "Tidy"
})";

json fullRecord()
{
    return json::parse(kFullRecord);
}

struct DecodeCase {
    const char *name;
    std::function<void(json &)> edit;
    bool decodes;
};
} // namespace

TEST(AgentTaskRecord, DecodesStrictlyAsTheFileHoldsIt)
{
    const DecodeCase cases[] = {
        {"whole record", [](json &) {}, true},
        {"without seen", [](json &r) { r.erase("seen"); }, false},
        {"without suggestedActions", [](json &r) { r.erase("suggestedActions"); }, false},
        {"without citedUrls", [](json &r) { r.erase("citedUrls"); }, false},
        {"without id", [](json &r) { r.erase("id"); }, false},
        {"null title", [](json &r) { r["title"] = nullptr; }, false},
        {"result null", [](json &r) { r["result"] = nullptr; }, true},
        {"optional keys missing", [](json &r) { for (const char *k : {"result", "error", "completedAt", "conversationId", "pendingQuestion", "priorContext"}) r.erase(k); }, true},
        {"a later version's key", [](json &r) { r["priority"] = 3; }, true},
        {"cancelled", [](json &r) { r["status"] = "cancelled"; }, true},
        {"Cancelled", [](json &r) { r["status"] = "Cancelled"; }, false},
        {"seen as text", [](json &r) { r["seen"] = "false"; }, false},
        {"url not a string", [](json &r) { r["citedUrls"] = json::array({1}); }, false},
        {"malformed id", [](json &r) { r["id"] = "6F1C2D3E-0000-4000-8000"; }, false},
        {"lower-case id", [](json &r) { r["id"] = "6f1c2d3e-0000-4000-8000-00000000000a"; }, true},
        {"fraction of a second", [](json &r) { r["startedAt"] = "2026-01-31T09:05:00.250Z"; }, false},
        {"offset", [](json &r) { r["startedAt"] = "2026-01-31T10:05:00+01:00"; }, false},
        {"date as seconds", [](json &r) { r["completedAt"] = 791543160.0; }, false},
    };
    for (const DecodeCase &c : cases) {
        json record = fullRecord();
        c.edit(record);
        AgentTask task;
        bool decoded = true;
        try {
            task = record.get<AgentTask>();
        } catch (const AgentTask::DecodeError &) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.name;
    }

    json record = fullRecord();
    record["result"] = nullptr;
    const AgentTask task = record.get<AgentTask>();
    EXPECT_FALSE(task.result);
    EXPECT_FALSE(task.error);
    EXPECT_EQ(task.status, AgentTask::Status::Succeeded);
    EXPECT_EQ(task.startedAt, QDateTime(QDate(2026, 1, 31), QTime(9, 5), Qt::UTC));
    EXPECT_EQ(task.conversationId, QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")));
    EXPECT_EQ(task.pendingQuestion, QStringLiteral("Which folder?"));
}

TEST(AgentTaskRecord, NewRecordWritesOnlyItsRequiredKeys)
{
    const AgentTask task = AgentTask::make(QStringLiteral("Weather"), QStringLiteral("look up https://a.example/x"), std::nullopt,
                                           std::nullopt, QDateTime(QDate(2026, 1, 31), QTime(9, 5, 0, 750), Qt::UTC));
    EXPECT_EQ(task.status, AgentTask::Status::Pending);
    const json written = task;
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"citedUrls", "id", "prompt", "seen", "startedAt", "status", "suggestedActions", "title"}));
    EXPECT_EQ(written["startedAt"], "2026-01-31T09:05:00Z");
    EXPECT_EQ(written["id"], task.id.toString(QUuid::WithoutBraces).toUpper().toStdString());

    // The fraction of a second is dropped on the way out, so what comes back differs.
    const AgentTask readBack = written.get<AgentTask>();
    EXPECT_NE(readBack, task);
    AgentTask whole = task;
    whole.startedAt = QDateTime(QDate(2026, 1, 31), QTime(9, 5), Qt::UTC);
    EXPECT_EQ(readBack, whole);
}

TEST(AgentTaskRecord, EqualityTakesEveryField)
{
    const AgentTask base = fullRecord().get<AgentTask>();
    AgentTask seen = base;
    seen.seen = true;
    EXPECT_NE(seen, base);
    AgentTask reordered = base;
    reordered.citedUrls = {QStringLiteral("https://b.example"), QStringLiteral("https://a.example")};
    AgentTask ordered = base;
    ordered.citedUrls = {QStringLiteral("https://a.example"), QStringLiteral("https://b.example")};
    EXPECT_NE(reordered, ordered);
    EXPECT_EQ(fullRecord().get<AgentTask>(), base);
}
