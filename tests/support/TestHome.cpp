/*
 * Creates one temporary home per process, points the environment at it and remembers it for
 * `root`, which gives an empty string until `install` has run.
 */
#include "support/TestHome.h"

#include <QDir>

namespace TestHome {

namespace {
QTemporaryDir *dir = nullptr;
}

void install()
{
    // A repeated call keeps the first folder, so paths already handed out stay valid.
    if (dir)
        return;
    dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/parlune-home-XXXXXX"));
    const QString home = dir->path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    QDir(home).mkpath(QStringLiteral(".local/share"));
    QDir(home).mkpath(QStringLiteral(".config"));
    QDir(home).mkpath(QStringLiteral(".cache"));
}

QString root()
{
    return dir ? dir->path() : QString();
}

} // namespace TestHome
