#pragma once

#include <QObject>

// The catalogue of skill folders offered to the agent.
class SkillLoader : public QObject
{
    Q_OBJECT

public:
    static SkillLoader &shared();

private:
    SkillLoader();
};
