#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdio>

// What a benchmark on the test desktop sets up before its application object: a private home,
// so nothing it does touches a real one.
class DesktopBench
{
public:
    DesktopBench()
    {
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    }

    // False, with a hint on standard error, when no desktop is there to run on.
    static bool hasDesktop(const char *program)
    {
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            return true;
        std::fprintf(stderr, "needs a desktop: scripts/with-test-services.sh %s\n", program);
        return false;
    }

    QTemporaryDir home;
};
