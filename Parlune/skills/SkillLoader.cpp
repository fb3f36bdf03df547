#include "skills/SkillLoader.h"

SkillLoader &SkillLoader::shared()
{
    static SkillLoader *instance = new SkillLoader;
    return *instance;
}

SkillLoader::SkillLoader() = default;
