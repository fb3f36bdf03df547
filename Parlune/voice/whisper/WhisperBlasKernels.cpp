/*
 * Restarts the process with OpenBLAS's Haswell kernels when an AMD processor has been given one of
 * the listed AVX-512 sets.
 */
#include "voice/whisper/WhisperBlasKernels.h"

#include <cblas.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
bool intelAvx512Kernels(const char *core)
{
    for (const char *name : {"skylakex", "cooperlake", "sapphirerapids"})
        if (strcasecmp(core, name) == 0)
            return true;
    return false;
}
} // namespace

void WhisperBlasKernels::pinKnownKernels(char **argv)
{
    // The variable set below survives execv, so the restarted program returns here instead of
    // restarting again.
    if (std::getenv("OPENBLAS_CORETYPE") != nullptr || !__builtin_cpu_is("amd") || !intelAvx512Kernels(coreName()))
        return;
    if (setenv("OPENBLAS_CORETYPE", "Haswell", 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Not started again (no /proc, say): the kernels stay as OpenBLAS chose them.
    unsetenv("OPENBLAS_CORETYPE");
}

const char *WhisperBlasKernels::coreName()
{
    return openblas_get_corename();
}
