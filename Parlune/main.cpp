#include "app/BrenvollApp.h"
#include "voice/whisper/WhisperBlasKernels.h"

int main(int argc, char *argv[])
{
    WhisperBlasKernels::pinKnownKernels(argv);
    BrenvollApp app(argc, argv);
    return app.run();
}
