#include "agent/RuntimeMap.h"

namespace RuntimeMap {
bool writeIfChanged()
{
    return false;
}
} // namespace RuntimeMap
