#pragma once

#include <QObject>

// Fires triggers on application activation, window titles and the weekly schedule.
class TriggerRuntime : public QObject
{
    Q_OBJECT

public:
    static TriggerRuntime &shared();

private:
    TriggerRuntime();
};
