#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

// The app's helper processes as a test sees them: this process's children by name, whether a
// library is mapped here, and stand-in helpers written as shell scripts.
namespace HelperChildren {

struct Child {
    pid_t pid;
    QString name;
    char state;
};

// This process's children, zombies included.
inline QList<Child> all()
{
    QList<Child> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid …", where the name may hold spaces and parentheses.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[1].toInt() != ::getpid())
            continue;
        found << Child{pid, QString::fromUtf8(line.mid(open + 1, close - open - 1)), rest[0].isEmpty() ? '?' : rest[0][0]};
    }
    return found;
}

// The running (not zombie) children called `name`.
inline QList<pid_t> running(const QString &name)
{
    QList<pid_t> pids;
    for (const Child &child : all())
        if (child.name == name && child.state != 'Z')
            pids << child.pid;
    return pids;
}

// Any child called `name`, a zombie included.
inline bool anyNamed(const QString &name)
{
    for (const Child &child : all())
        if (child.name == name)
            return true;
    return false;
}

// Whether this process has a library whose file name contains `name` loaded.
inline bool mapsLibrary(const QByteArray &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// An executable shell script at `path` that runs `body`.
inline QString script(const QString &path, const QByteArray &body)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace HelperChildren
