#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// The catalogue of skill folders offered to the agent.
class SkillLoader : public QObject
{
    Q_OBJECT

public:
    static SkillLoader &shared();

    // Application Support/Parlune/Skills: one folder per skill, each holding SKILL.md.
    QUrl skillsRootUrl() const;

    // The agent's "Available skills" block for the loaded skills; empty while none is loaded.
    QString systemPromptBlock() const;

    struct PromptEntry {
        QString identifier;
        QString description;
    };
    static QString systemPromptBlock(const QString &skillsRoot, const QList<PromptEntry> &skills);

private:
    SkillLoader();

    QList<PromptEntry> m_loaded;
};
