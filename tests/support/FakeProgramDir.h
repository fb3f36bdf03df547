#pragma once

#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

// A folder of small stand-in programs (shell scripts) that a test puts on PATH or names by path.
class FakeProgramDir
{
public:
    // Writes an executable `name` whose body runs under /bin/sh with a PATH of the system's tools.
    QString add(const QString &name, const QByteArray &body)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QString path() const { return m_dir.path(); }
    // The argument vectors a stand-in appended to `log`, in order: each argument ended by \036,
    // each call by \035 (printf '%s\036' "$@"; printf '\035').
    QList<QStringList> calls(const QString &log) const
    {
        QList<QStringList> all;
        for (const QByteArray &call : readAll(file(log)).split('\035')) {
            if (call.isEmpty())
                continue;
            QStringList arguments = QString::fromUtf8(call).split(QChar(0x1e));
            arguments.removeLast();
            all.append(arguments);
        }
        return all;
    }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Puts one folder in front of PATH (or alone on it) for the life of the object.
class PathOverride
{
public:
    explicit PathOverride(const QString &folder, bool alone = false)
        : m_saved(qgetenv("PATH"))
    {
        qputenv("PATH", alone ? folder.toLocal8Bit() : folder.toLocal8Bit() + ':' + m_saved);
    }
    ~PathOverride() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};
