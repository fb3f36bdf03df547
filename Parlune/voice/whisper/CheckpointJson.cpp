#include "voice/whisper/CheckpointJson.h"

#include <string>

namespace CheckpointJson {

nlohmann::json parse(const char *begin, const char *end)
{
    // The parser itself keeps its own stack; the callback stops it before a deep value exists.
    const auto bounded = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json &) {
        if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start)
            && depth >= kMaxDepth)
            throw Error("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return true;
    };
    try {
        return nlohmann::json::parse(begin, end, bounded);
    } catch (const nlohmann::json::exception &e) {
        throw Error(e.what());
    }
}

} // namespace CheckpointJson
