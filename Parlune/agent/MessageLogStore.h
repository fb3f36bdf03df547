#pragma once

#include <QObject>

// The daily JSON-lines log of pill and agent traffic.
class MessageLogStore : public QObject
{
    Q_OBJECT

public:
    static MessageLogStore &shared();

private:
    MessageLogStore();
};
