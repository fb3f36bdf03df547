#pragma once

#include <QString>
#include <QStringList>

class SkillLoader;

struct SkillVerificationResult {
    int checked = 0;
    int passed = 0;
    QStringList issues; // grouped by skill in list order, each starting with the skill's id
    bool operator==(const SkillVerificationResult &) const = default;
};

// An offline health check of the loaded skills: the file is there, the front matter describes
// the skill, the instructions are more than a stub, and every built-in skill has its catalogue
// entry. Reads the disk afresh but judges the description the loader last read.
namespace SkillVerifier {

SkillVerificationResult verify(const SkillLoader &loader);
// The text after the front matter; the whole text when it has none, empty when it never closes.
QString stripFrontmatter(const QString &text);
bool isBundledSkillId(const QString &id);

} // namespace SkillVerifier
