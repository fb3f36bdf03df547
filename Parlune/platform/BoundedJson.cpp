#include "platform/BoundedJson.h"

#include <string>

namespace BoundedJson {

nlohmann::json parse(const char *begin, const char *end, int maxDepth)
{
    // The parser itself keeps its own stack; the callback stops it before a deep value exists.
    const auto bounded = [maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json &) {
        if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start)
            && depth >= maxDepth)
            throw Error("nested deeper than " + std::to_string(maxDepth) + " levels");
        return true;
    };
    try {
        return nlohmann::json::parse(begin, end, bounded);
    } catch (const nlohmann::json::exception &e) {
        throw Error(e.what());
    }
}

} // namespace BoundedJson
