#pragma once

#include <QObject>
#include <QUrl>

// The catalogue of skill folders offered to the agent.
class SkillLoader : public QObject
{
    Q_OBJECT

public:
    static SkillLoader &shared();

    // Application Support/Parlune/Skills: one folder per skill, each holding SKILL.md.
    QUrl skillsRootUrl() const;

private:
    SkillLoader();
};
