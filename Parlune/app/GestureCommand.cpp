/*
 * Turns a `--gesture NAME PHASE` command line into one message for the running instance.
 * isRequested() reads the raw arguments, handOverToSender() tries to replace this process with the
 * sender program, and run() does the sending itself where that returned.
 */
#include "app/GestureCommand.h"

#include "platform/KeyGesture.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include <climits>
#include <unistd.h>

namespace GestureCommand {

bool isRequested(int argc, char **argv)
{
    return argc > 1 && std::strcmp(argv[1], "--gesture") == 0;
}

void handOverToSender(char **argv)
{
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    std::string sender(self, size_t(length));
    // Keeps the folder with its slash: "/opt/p/parlune" has its last slash at 6, so 7 characters
    // stay and give "/opt/p/parlune-gesture".
    sender = sender.substr(0, sender.rfind('/') + 1) + "parlune-gesture";
    // It names itself `parlune --gesture` in its usage line when run under this name.
    char name[] = "parlune";
    argv[0] = name;
    ::execv(sender.c_str(), argv);
}

int run(int argc, char **argv)
{
    // Taken before anything else: a binding's press and release race each other to the socket.
    const qint64 sentAt = GestureMessage::nowMs();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Four arguments are program, --gesture, name and phase; any other count leaves both empty and
    // ends in the usage line.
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
