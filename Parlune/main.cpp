#include "app/BrenvollApp.h"
#include "app/GestureCommand.h"
#include "platform/DesktopSession.h"
#include "platform/FreedMemory.h"
#include "platform/ProcessRunner.h"
#include "platform/ShaderCache.h"
#include "voice/whisper/WhisperBlasKernels.h"

#include <cstdio>
#include <cstdlib>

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
    int status = 0;
    {
        BrenvollApp app(argc, argv);
        status = app.run();
    }
    BrenvollApp::sayQuit(status);
    // Everything of Parlune's own is saved and gone with the application. What is left are the
    // libraries' finalizers, and Qt Multimedia's takes down its PulseAudio connection from this
    // thread while that connection's main loop still runs on its own: libpulse may catch the two
    // at once and abort the process on its way out. Nothing left needs them, so they do not run.
    std::fflush(nullptr);
    std::_Exit(status);
}
