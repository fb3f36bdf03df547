#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>

// JSON from outside (a model reply, a checkpoint file, a store on disk) parsed with a bound on
// nesting: copying, printing and destroying nlohmann values recurse, and a few thousand nested
// brackets would overflow the stack long after the parse succeeded.
namespace BoundedJson {

class Error : public std::runtime_error
{
public:
    explicit Error(const std::string &what, std::optional<std::size_t> byte = std::nullopt)
        : std::runtime_error(what)
        , byte(byte)
    {
    }
    // Where the text stopped being JSON (1-based, as the parser counts), when that was the problem.
    std::optional<std::size_t> byte;
};

// Throws Error when the text is not JSON or nests deeper than `maxDepth`.
template <class Json = nlohmann::json>
Json parse(const char *begin, const char *end, int maxDepth);

extern template nlohmann::json parse<nlohmann::json>(const char *, const char *, int);
extern template nlohmann::ordered_json parse<nlohmann::ordered_json>(const char *, const char *, int);

} // namespace BoundedJson
