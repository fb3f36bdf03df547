#include "app/BrenvollApp.h"
#include "app/GestureCommand.h"
#include "platform/DesktopSession.h"
#include "platform/FreedMemory.h"
#include "platform/ProcessRunner.h"
#include "platform/ShaderCache.h"
#include "voice/whisper/WhisperBlasKernels.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    FreedMemory::limitArenas();
    if (GestureCommand::isRequested(argc, argv)) {
        GestureCommand::handOverToSender(argv);
        return GestureCommand::run(argc, argv);
    }
    // The kernel pinning may start the program again: the keys the user exported go along, and
    // are withheld (and wiped) in the instance that runs.
    WhisperBlasKernels::pinKnownKernels(argv);
    ProcessRunner::withholdSecretVariables();
    if (const QString problem = DesktopSession::prepareLaunch(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return 1;
    }
    ShaderCache::keepOffTheDisk();
    BrenvollApp app(argc, argv);
    return app.run();
}
