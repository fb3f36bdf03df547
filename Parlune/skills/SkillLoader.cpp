#include "skills/SkillLoader.h"

#include "platform/AppPaths.h"
#include "platform/Graphemes.h"

#include <QDir>

SkillLoader &SkillLoader::shared()
{
    static SkillLoader *instance = new SkillLoader;
    return *instance;
}

SkillLoader::SkillLoader() = default;

QUrl SkillLoader::skillsRootUrl() const
{
    return QUrl::fromLocalFile(QDir(AppPaths::parluneDir()).filePath(QStringLiteral("Skills")));
}

QString SkillLoader::systemPromptBlock() const
{
    return systemPromptBlock(skillsRootUrl().toLocalFile(), m_loaded);
}

QString SkillLoader::systemPromptBlock(const QString &skillsRoot, const QList<PromptEntry> &skills)
{
    if (skills.isEmpty())
        return {};
    QStringList lines;
    for (const PromptEntry &skill : skills)
        lines.append(QStringLiteral("- ") + skill.identifier + QStringLiteral(" \u2014 ") + Graphemes::left(skill.description, 180));
    return QStringLiteral("\n## Available skills\nWhen the user's request matches one of these, read the skill's SKILL.md "
                          "(via the read_text_file tool with the path) and follow its instructions. Each skill is a folder under ")
        + skillsRoot + QStringLiteral(":\n\n") + lines.join(u'\n');
}
