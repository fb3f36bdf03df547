#include "platform/ShaderCache.h"

#include <QByteArray>
#include <QtGlobal>

namespace ShaderCache {

void keepOffTheDisk()
{
    // The current name, and the one older Mesa releases read.
    for (const char *name : {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE"}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, QByteArrayLiteral("true"));
    }
}

} // namespace ShaderCache
