#pragma once

// OpenBLAS picks its kernels once, as it loads, from the processor it sees. The OpenBLAS of
// Debian 12 (0.3.21) predates AMD's AVX-512 processors and gives them the kernels of Intel's
// (SkylakeX, Cooperlake), which are not safe there; its AVX2 kernels are. The choice can only be
// changed through OPENBLAS_CORETYPE before the library loads, so a program that runs the Whisper
// engine calls this first thing in main(): on such a processor, with no choice made by the user, it
// starts the program again in the same process with OPENBLAS_CORETYPE=Haswell. Where that cannot be
// done it returns and the program carries on.
namespace WhisperBlasKernels {

void pinKnownKernels(char **argv);

// The kernels OpenBLAS runs in this process, e.g. "Haswell".
const char *coreName();

} // namespace WhisperBlasKernels
