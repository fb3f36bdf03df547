// A second process sharing a defaults file, as the companion mode does beside the app:
// `defaults_writer <file> <key> <count> <interval ms>` sets <key> to 1…count, one write per
// interval, prints "STARTED" after its first write and "KEY <name> <value>" for every change it
// reads from the other process, then "DONE".
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    UserDefaults defaults(args[1]);
    const QString key = args[2];
    const int count = args[3].toInt();
    QObject::connect(&defaults, &UserDefaults::changed, [&](const QString &changed) {
        if (changed != key)
            std::printf("KEY %s %s\n", qPrintable(changed), qPrintable(defaults.value(changed).toString()));
        std::fflush(stdout);
    });
    int written = 0;
    QTimer timer;
    timer.setInterval(args[4].toInt());
    QObject::connect(&timer, &QTimer::timeout, [&] {
        defaults.setValue(key, qint64(++written));
        if (written == 1)
            std::printf("STARTED\n");
        if (written == count) {
            timer.stop();
            std::printf("DONE\n");
            QTimer::singleShot(200, &app, &QCoreApplication::quit);
        }
        std::fflush(stdout);
    });
    timer.start();
    return app.exec();
}
