// One agent turn as the loop does it, without the network: the request body with the whole
// conversation (every earlier turn's 20 KB tool result included), the answer parsed back, and
// the assistant turn and tool results appended. Run at turn 1 and at turn 29.
#include "agent/AgentRequest.h"
#include "agent/BackgroundTaskAgent.h"

#include <benchmark/benchmark.h>

using json = nlohmann::json;

namespace {
// At turn 29 the starting conversation carries 29 of these, 29 × 20,480 = 593,920 bytes of tool
// results before any JSON around them.
const std::string kToolResult(20 * 1024, 'r');

// The text block comes first and the tool call second: conversationAt and the timed loop both take
// the call's id from content[1], so a block put in front of it would break them.
json toolTurn(int turn)
{
    const std::string id = "toolu_" + std::to_string(turn);
    return {{"id", "msg"},
            {"role", "assistant"},
            {"stop_reason", "tool_use"},
            {"content", json::array({{{"type", "text"}, {"text", "Looking at the folder."}},
                                     {{"type", "tool_use"}, {"id", id}, {"name", "list_dir"}, {"input", {{"path", "~/Downloads"}}}}})}};
}

// Adds two messages per earlier turn to the opening ones, so turn 29 starts with 58 more than a
// fresh task. Ids run from toolu_0 to toolu_28, which leaves toolu_29 for the answer being timed.
json conversationAt(int turn)
{
    json messages = BackgroundTaskAgent::initialMessages(QStringLiteral("Tidy my Downloads"), std::nullopt);
    for (int t = 0; t < turn; ++t) {
        const json response = toolTurn(t);
        messages.push_back({{"role", "assistant"}, {"content", response["content"]}});
        messages.push_back({{"role", "user"},
                            {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", response["content"][1]["id"]}, {"content", kToolResult}}})}});
    }
    return messages;
}

void BM_AgentTurn(benchmark::State &state)
{
    const int turn = int(state.range(0));
    const QString system = BackgroundTaskAgent::systemPrompt(QStringLiteral("persona"), QStringLiteral("- I use Linear\n"), QString(), true);
    const json tools = BackgroundTaskAgent::toolList(true);
    const json base = conversationAt(turn);
    // Serialised once, ahead of the loop, so the timing covers parsing the answer but not
    // producing it.
    const QByteArray answer = QByteArray::fromStdString(toolTurn(turn).dump());
    std::size_t bodyBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The loop appends to its own copy, made with the clock stopped. Appending to base would
        // lengthen the conversation with every iteration.
        json messages = base;
        state.ResumeTiming();
        const QByteArray body = AgentRequest::body(QStringLiteral("claude-haiku-4-5-20251001"), system, tools, messages);
        bodyBytes = std::size_t(body.size());
        const AgentRequest::Result result = AgentRequest::read({std::nullopt, 200, answer});
        const json &content = (*result.response)["content"];
        messages.push_back({{"role", "assistant"}, {"content", content}});
        messages.push_back({{"role", "user"},
                            {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", content[1]["id"]}, {"content", kToolResult}}})}});
        benchmark::DoNotOptimize(messages);
    }
    state.counters["body_bytes"] = double(bodyBytes);
}
BENCHMARK(BM_AgentTurn)->Arg(1)->Arg(29)->Unit(benchmark::kMillisecond);
} // namespace
