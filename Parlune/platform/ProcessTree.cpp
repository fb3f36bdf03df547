#include "platform/ProcessTree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
struct Entry {
    ProcessTree::Member member;
    pid_t parent = 0;
    bool zombie = false;
};

// /proc/<pid>/stat: the name in parentheses may hold anything, so the fields are counted after
// the last ')'.
std::optional<Entry> readEntry(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime cutime
    // cstime priority nice num_threads itrealvalue starttime
    if (fields.size() < 20)
        return std::nullopt;
    Entry entry;
    entry.member = {pid, pid_t(fields[2].toLongLong()), pid_t(fields[3].toLongLong()), fields[19].toULongLong()};
    entry.parent = pid_t(fields[1].toLongLong());
    entry.zombie = fields[0] == "Z" || fields[0] == "X";
    return entry;
}

QList<Entry> allProcesses()
{
    QList<Entry> entries;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toLongLong(&number));
        if (!number || pid <= 1)
            continue;
        if (const auto entry = readEntry(pid); entry && !entry->zombie)
            entries.append(*entry);
    }
    return entries;
}
} // namespace

void ProcessTree::adoptOrphans()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

QList<ProcessTree::Member> ProcessTree::descendants(pid_t root)
{
    QMultiHash<pid_t, Member> children;
    for (const Entry &entry : allProcesses())
        children.insert(entry.parent, entry.member);
    QList<Member> found;
    QList<pid_t> pending{root};
    QSet<pid_t> seen{root};
    while (!pending.isEmpty()) {
        const pid_t parent = pending.takeLast();
        for (auto it = children.constFind(parent); it != children.cend() && it.key() == parent; ++it) {
            if (seen.contains(it->pid))
                continue;
            seen.insert(it->pid);
            found.append(*it);
            pending.append(it->pid);
        }
    }
    return found;
}

void ProcessTree::track(pid_t root)
{
    for (const Member &member : descendants(root)) {
        if (!m_members.contains(member))
            m_members.append(member);
    }
}

void ProcessTree::signal(int signalNumber) const
{
    if (m_members.isEmpty())
        return;
    const pid_t self = ::getpid();
    const pid_t ownSession = ::getsid(0);
    const pid_t ownGroup = ::getpgrp();
    QSet<pid_t> sessions;
    QSet<pid_t> groups;
    for (const Member &member : m_members) {
        if (member.session != ownSession)
            sessions.insert(member.session);
        if (member.group != ownGroup)
            groups.insert(member.group);
    }
    for (const Entry &entry : allProcesses()) {
        const Member &now = entry.member;
        if (now.pid == self)
            continue;
        const bool tracked = std::any_of(m_members.cbegin(), m_members.cend(), [&now](const Member &member) {
            return member.pid == now.pid && member.started == now.started;
        });
        if (tracked || sessions.contains(now.session) || groups.contains(now.group))
            ::kill(now.pid, signalNumber);
    }
}
