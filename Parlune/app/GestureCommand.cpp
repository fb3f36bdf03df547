#include "app/GestureCommand.h"

#include "platform/KeyGesture.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace GestureCommand {

bool isRequested(int argc, char **argv)
{
    return argc > 1 && std::strcmp(argv[1], "--gesture") == 0;
}

int run(int argc, char **argv)
{
    // Taken before anything else: a binding's press and release race each other to the socket.
    const qint64 sentAt = GestureMessage::nowMs();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const std::optional<KeyGesture> gesture = arguments.size() == 4 ? keyGestureFromString(arguments.at(2)) : std::nullopt;
    const std::optional<GesturePhase> phase = arguments.size() == 4 ? gesturePhaseFromString(arguments.at(3)) : std::nullopt;
    if (!gesture || !phase) {
        std::fprintf(stderr, "%s\n", qPrintable(GestureMessage::usage()));
        return 2;
    }
    SingleInstance instance;
    if (!instance.sendGesture(GestureMessage{*gesture, *phase, sentAt}, 1000)) {
        std::fprintf(stderr, "parlune: Parlune is not running, so the %s gesture went nowhere; start Parlune first.\n",
                     qPrintable(arguments.at(2)));
        return 1;
    }
    return 0;
}

} // namespace GestureCommand
