#include "app/BrenvollApp.h"
#include "platform/ProcessRunner.h"
#include "voice/whisper/WhisperBlasKernels.h"

int main(int argc, char *argv[])
{
    ProcessRunner::withholdSecretVariables();
    WhisperBlasKernels::pinKnownKernels(argv);
    BrenvollApp app(argc, argv);
    return app.run();
}
