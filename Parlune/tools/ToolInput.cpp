/*
 * Reads typed arguments from a tool call's JSON: each getter finds the key, tests the type and
 * only then converts, so a wrong type gives nullopt instead of a json exception.
 */
#include "tools/ToolInput.h"

#include <cmath>
#include <limits>

using json = nlohmann::json;

namespace {
// The pointer refers into `input`, so it must not outlive it.
const json *valueOf(const json &input, const char *key)
{
    if (!input.is_object())
        return nullptr;
    const auto found = input.find(key);
    return found == input.end() ? nullptr : &*found;
}
} // namespace

namespace ToolInput {
std::optional<QString> string(const json &input, const char *key)
{
    const json *found = valueOf(input, key);
    if (!found || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

std::optional<qint64> integer(const json &input, const char *key)
{
    const json *found = valueOf(input, key);
    if (!found)
        return std::nullopt;
    // Tested before the signed case because is_number_integer() is also true for unsigned values,
    // and 2^63 would then turn negative.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value);
    }
    if (found->is_number_integer())
        return found->get<qint64>();
    if (found->is_number_float()) {
        // 3.0 gives 3; 2.5 fails the trunc test and 1e19 the bound. Converting an out-of-range
        // double is undefined, so the checks come first.
        const double value = found->get<double>();
        // 2^63 itself does not fit.
        if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 9.2e18)
            return qint64(value);
    }
    return std::nullopt;
}

std::optional<bool> boolean(const json &input, const char *key)
{
    const json *found = valueOf(input, key);
    if (!found || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}
} // namespace ToolInput
