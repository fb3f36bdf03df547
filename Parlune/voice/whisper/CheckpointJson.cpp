/*
 * Parses a character range as depth-limited JSON and rethrows BoundedJson::Error as this
 * namespace's Error, keeping its message.
 */
#include "voice/whisper/CheckpointJson.h"

#include "platform/BoundedJson.h"

namespace CheckpointJson {

nlohmann::json parse(const char *begin, const char *end)
{
    try {
        return BoundedJson::parse(begin, end, kMaxDepth);
    } catch (const BoundedJson::Error &e) {
        throw Error(e.what());
    }
}

} // namespace CheckpointJson
