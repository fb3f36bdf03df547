#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>

// JSON from outside (a model reply, a checkpoint file) parsed with a bound on nesting: copying,
// printing and destroying nlohmann values recurse, and a few thousand nested brackets would
// overflow the stack long after the parse succeeded.
namespace BoundedJson {

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Throws Error when the text is not JSON or nests deeper than `maxDepth`.
nlohmann::json parse(const char *begin, const char *end, int maxDepth);

} // namespace BoundedJson
