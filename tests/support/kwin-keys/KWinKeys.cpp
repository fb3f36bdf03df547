// Types on a KWin desktop through its fake input, as the desktop's own user: KWin lets a client
// use that protocol only once it can tell which program it is, which it cannot for another
// user's process. Reads commands from standard input, one a line, and answers each with "ok" or
// "failed":
//   press KEY | release KEY | chord KEY+KEY+… | type TEXT | move X Y (the pointer) | click BUTTON
#include "support/KWinFakeInput.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KWinFakeInput keys(qEnvironmentVariable("WAYLAND_DISPLAY"));
    std::fputs(keys.isReady() ? "ready\n" : "unavailable\n", stdout);
    std::fflush(stdout);
    if (!keys.isReady())
        return 1;
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line)) {
        const QString command = line.section(u' ', 0, 0);
        const QString argument = line.section(u' ', 1);
        bool done = false;
        if (command == QLatin1String("press"))
            done = keys.press(argument);
        else if (command == QLatin1String("release"))
            done = keys.release(argument);
        else if (command == QLatin1String("chord"))
            done = keys.chord(argument);
        else if (command == QLatin1String("type"))
            done = keys.type(argument);
        else if (command == QLatin1String("move"))
            done = keys.moveTo(argument.section(u' ', 0, 0).toInt(), argument.section(u' ', 1, 1).toInt());
        else if (command == QLatin1String("click"))
            done = keys.click(argument.toInt());
        std::fputs(done ? "ok\n" : "failed\n", stdout);
        std::fflush(stdout);
    }
    return 0;
}
