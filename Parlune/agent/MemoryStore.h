#pragma once

#include <QObject>

// Long-term memory: the facts file and the persona file with their archives.
class MemoryStore : public QObject
{
    Q_OBJECT

public:
    static MemoryStore &shared();

private:
    MemoryStore();
};
