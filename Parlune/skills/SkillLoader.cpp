#include "skills/SkillLoader.h"

#include "platform/AppPaths.h"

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
