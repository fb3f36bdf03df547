#pragma once

// What /proc tells of a process's memory, for the benchmarks that watch the running app.
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

namespace ProcMemory {

// The kilobyte (or count) fields of /proc/<pid>/status: VmRSS, RssAnon, Threads…
inline QMap<QString, qint64> statusFields(qint64 pid)
{
    QMap<QString, qint64> fields;
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        fields.insert(QString::fromLatin1(line.left(colon)), line.mid(colon + 1).trimmed().split(' ').first().toLongLong());
    }
    return fields;
}

// The kilobytes of one smaps field (say "Rss" or "Anonymous") summed by kind of mapping, the kind
// told by `kindOf` from the mapping's path (empty for an anonymous one).
inline QMap<QString, qint64> smapsByKind(qint64 pid, const QString &field, const std::function<QString(const QString &path)> &kindOf)
{
    QMap<QString, qint64> kinds;
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return kinds;
    static const QRegularExpression header(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ "));
    const QString prefix = field + QLatin1Char(':');
    QString kind;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (header.match(line).hasMatch()) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            kind = kindOf(parts.size() >= 6 ? parts.mid(5).join(QLatin1Char(' ')) : QString());
        } else if (line.startsWith(prefix)) {
            kinds[kind] += line.mid(prefix.size()).trimmed().split(QLatin1Char(' ')).first().toLongLong();
        }
    }
    return kinds;
}

} // namespace ProcMemory
