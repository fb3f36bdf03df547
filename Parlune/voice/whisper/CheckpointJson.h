#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>

// The JSON files of a checkpoint come from the model hub or a folder the user names, so they are
// parsed with a bound on nesting (BoundedJson). Real checkpoints nest a handful of levels.
namespace CheckpointJson {

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

constexpr int kMaxDepth = 32;

// Throws Error when the text is not JSON or nests deeper than kMaxDepth.
nlohmann::json parse(const char *begin, const char *end);

} // namespace CheckpointJson
