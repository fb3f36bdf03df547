#pragma once

#include <QList>

#include <sys/types.h>

// What a child process started, read from /proc: a helper that made a session or process group
// of its own is out of reach of a signal to the child's group, but not of its pid or its session.
class ProcessTree
{
public:
    struct Member {
        pid_t pid = 0;
        pid_t group = 0;
        pid_t session = 0;
        unsigned long long started = 0; // clock ticks after boot: tells a reused pid apart

        bool operator==(const Member &) const = default;
    };

    // Makes the calling process inherit its orphaned descendants, so that they stay in its tree.
    // Safe between fork and exec.
    static void adoptOrphans();
    // Every living descendant of `root`, without `root` itself.
    static QList<Member> descendants(pid_t root);

    // Remembers `root`'s descendants as they are now, adding to those seen before.
    void track(pid_t root);
    // Signals every process tracked that still lives, and every process in a session or process
    // group one of them led or joined (this process's own session and group excepted).
    void signal(int signalNumber) const;

private:
    QList<Member> m_members;
};
