/*
 * Parses JSON with a callback that checks the depth at each opening bracket, and turns the
 * library's exceptions into Error.
 */
#include "platform/BoundedJson.h"

#include <string>

namespace BoundedJson {

template <class Json>
Json parse(const char *begin, const char *end, int maxDepth)
{
    // The parser itself keeps its own stack; the callback stops it before a deep value exists.
    const auto bounded = [maxDepth](int depth, typename Json::parse_event_t event, Json &) {
        // The outermost bracket has depth 0: with maxDepth 2, [[1]] passes and the third bracket
        // of [[[1]]] throws.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) && depth >= maxDepth)
            throw Error("nested deeper than " + std::to_string(maxDepth) + " levels");
        return true;
    };
    try {
        return Json::parse(begin, end, bounded);
    } catch (const typename Json::parse_error &e) {
        // Caught before its base class, which has no byte position to pass on.
        throw Error(e.what(), e.byte);
    } catch (const typename Json::exception &e) {
        throw Error(e.what());
    }
}

template nlohmann::json parse<nlohmann::json>(const char *, const char *, int);
template nlohmann::ordered_json parse<nlohmann::ordered_json>(const char *, const char *, int);

} // namespace BoundedJson
