/*
 * Tests each skill in the loader's current list and collects a message for every problem, so one
 * skill can add several and passes only with none. The body is measured after stripFrontmatter(),
 * which splits and trims lines with the same helpers as the loader's parser, so both recognise the
 * same "---" lines. Nothing is written back to the loader or the disk.
 */
#include "skills/SkillVerifier.h"

#include "app/AppBundleConfiguration.h"
#include "platform/Graphemes.h"
#include "platform/TextFile.h"
#include "skills/SkillCatalog.h"
#include "skills/SkillLoader.h"

#include <QFileInfo>
#include <QSet>

namespace SkillVerifier {

bool isBundledSkillId(const QString &id)
{
    static const QSet<QString> ids{
        QStringLiteral("google-workspace-gogcli"), QStringLiteral("pdf"), QStringLiteral("spreadsheet"),
        QStringLiteral("doc"), QStringLiteral("frontend-design"), QStringLiteral("polish"), QStringLiteral("save"),
        QStringLiteral("learn-from-logs"), QStringLiteral("optimize-skills"), QStringLiteral("create-skill"),
        QStringLiteral("animate"), QStringLiteral("gog")};
    return ids.contains(id);
}

QString stripFrontmatter(const QString &text)
{
    const QStringList lines = SkillLoader::lines(text);
    if (AppBundleConfiguration::trimSpacesAndTabs(lines.first()) != QStringLiteral("---"))
        return text;
    // Only the first closing line counts; a later "---" stays in the body. For "---", "name: a",
    // "---", "Body" the loop stops at index 2 and returns "Body".
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (AppBundleConfiguration::trimSpacesAndTabs(lines.at(i)) == QStringLiteral("---"))
            return lines.mid(i + 1).join(u'\n');
    }
    return {};
}

SkillVerificationResult verify(const SkillLoader &loader)
{
    SkillVerificationResult result;
    for (const Skill &skill : loader.skills()) {
        QStringList issues;
        const QString path = skill.skillFileUrl.toLocalFile();
        if (!QFileInfo::exists(path))
            issues.append(skill.id + QStringLiteral(": SKILL.md missing"));
        if (skill.description.isEmpty())
            issues.append(skill.id + QStringLiteral(": SKILL.md has no description in frontmatter"));
        // A file that gives no text adds no length issue, so a missing one is not also called too
        // short.
        if (const std::optional<QString> text = TextFile::readUtf8(path)) {
            const qsizetype length = Graphemes::count(stripFrontmatter(*text).trimmed());
            // Exactly 50 passes and 49 does not, with surrounding white space left out. Front
            // matter that never closes leaves an empty body and is reported with 0.
            if (length < 50)
                issues.append(skill.id + QStringLiteral(": SKILL.md body too short (%1 chars)").arg(length));
        }
        // A skill the user made is not expected in the catalogue, so only the listed ids are held
        // to this.
        if (isBundledSkillId(skill.id) && !SkillCatalog::entry(skill.id))
            issues.append(skill.id + QStringLiteral(": bundled skill missing friendly catalog entry"));
        ++result.checked;
        if (issues.isEmpty())
            ++result.passed;
        result.issues.append(issues);
    }
    return result;
}

} // namespace SkillVerifier
