#include "app/BrenvollApp.h"
#include "platform/ProcessRunner.h"
#include "voice/whisper/WhisperBlasKernels.h"

int main(int argc, char *argv[])
{
    // The kernel pinning may start the program again: the keys the user exported go along, and
    // are withheld (and wiped) in the instance that runs.
    WhisperBlasKernels::pinKnownKernels(argv);
    ProcessRunner::withholdSecretVariables();
    BrenvollApp app(argc, argv);
    return app.run();
}
