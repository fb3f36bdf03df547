/*
 * Fills the skills folder from a built-in source, then turns each subfolder with a usable SKILL.md
 * into a Skill and renders the loaded list as prompt text. Construction runs these steps in order:
 * create the root, copy what is missing, scan. A later reload() only scans, so it neither
 * recreates the root nor installs anything. The folder name is the skill's id; the front matter
 * supplies just the display name and the description. The scan fills a separate list and swaps it
 * in before skillsChanged, so listeners see the finished one.
 */
#include "skills/SkillLoader.h"

#include "BuildConfig.h"
#include "app/AppBundleConfiguration.h"
#include "platform/AppPaths.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcSkillLoader, "SkillLoader")

namespace {

// Copies a folder tree. Links are never followed or recreated: a built-in folder can only
// install what lies inside it.
bool copyTree(const QString &from, const QString &to, QString *error)
{
    if (!QDir().mkpath(to)) {
        *error = QStringLiteral("cannot create ") + to;
        return false;
    }
    // Hidden brings dot files along. System also lists dangling links and special files, which the
    // loop drops: links by its first test, the others because they are neither folder nor file.
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir()) {
            if (!copyTree(entry.filePath(), target, error))
                return false;
        } else if (entry.isFile()) {
            QFile source(entry.filePath());
            // QFile::copy refuses an existing target. The first failure ends the whole walk and
            // leaves the files copied so far for the caller to remove.
            if (!source.copy(target)) {
                *error = source.errorString();
                return false;
            }
        }
    }
    return true;
}

} // namespace

SkillLoader &SkillLoader::shared()
{
    // Created on the first call and never deleted, so no destructor runs during static teardown.
    static SkillLoader *instance =
        new SkillLoader(Options{defaultSkillsRoot(), defaultBundledCandidates(QString::fromUtf8(BuildConfig::resourcesDir))});
    return *instance;
}

// An empty root falls back to the default, but an empty candidate list stays empty and nothing is
// installed. The reload() here emits before a caller can connect, so the first list has to be read
// through skills().
SkillLoader::SkillLoader(Options options, QObject *parent)
    : QObject(parent)
    , m_root(options.skillsRoot.isEmpty() ? defaultSkillsRoot() : options.skillsRoot)
    , m_bundledCandidates(std::move(options.bundledCandidates))
{
    ensureUserDirectory();
    copyBundledSkillsIfMissing();
    reload();
}

QString SkillLoader::defaultSkillsRoot()
{
    return QDir(AppPaths::parluneDir()).filePath(QStringLiteral("Skills"));
}

QStringList SkillLoader::defaultBundledCandidates(const QString &resourcesDir)
{
    // A QDir with an empty path means the current directory, so the candidates would depend on
    // where the process was started.
    if (resourcesDir.isEmpty())
        return {};
    const QDir resources(resourcesDir);
    return {resources.filePath(QStringLiteral("Resources/Skills")), resources.filePath(QStringLiteral("Skills"))};
}

QUrl SkillLoader::skillsRootUrl() const
{
    return QUrl::fromLocalFile(m_root);
}

void SkillLoader::ensureUserDirectory()
{
    QDir().mkpath(m_root);
}

void SkillLoader::copyBundledSkillsIfMissing()
{
    // Only one candidate is used: when both exist, their folders are not merged.
    const auto source = std::find_if(m_bundledCandidates.cbegin(), m_bundledCandidates.cend(),
                                     [](const QString &path) { return QFileInfo::exists(path); });
    if (source == m_bundledCandidates.cend()) {
        Log::line(lcSkillLoader(), QStringLiteral("no bundled Skills resource directory — skipping copy"));
        return;
    }
    const QDir sourceDir(*source);
    if (!sourceDir.exists())
        return;
    const QFileInfoList entries = sourceDir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // isDir() is also true for a link to a folder, so links need their own test.
        if (!entry.isDir() || entry.isSymLink())
            continue;
        // exists() follows links and is false for a dangling one. The isSymLink() test makes such
        // a link count as present too, so it is left alone.
        const QString destination = QDir(m_root).filePath(entry.fileName());
        // Never overwrite: the user's edits survive, and a deleted folder comes back at launch.
        if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink())
            continue;
        QString error;
        if (copyTree(entry.filePath(), destination, &error)) {
            Log::line(lcSkillLoader(), QStringLiteral("copied bundled skill: ") + entry.fileName());
        } else {
            // A half-copied folder would count as installed and never be completed.
            QDir(destination).removeRecursively();
            Log::warning(lcSkillLoader(), QStringLiteral("copy failed for %1: %2").arg(entry.fileName(), error));
        }
    }
}

void SkillLoader::reload()
{
    QList<Skill> loaded;
    const QDir root(m_root);
    if (root.exists()) {
        QFileInfoList entries = root.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
        // Normalizing makes the composed and the decomposed spelling of an accented letter sort
        // alike. The comparison is by code unit, so "Zoo" comes before "apple".
        std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
            return a.fileName().normalized(QString::NormalizationForm_C) < b.fileName().normalized(QString::NormalizationForm_C);
        });
        for (const QFileInfo &entry : entries) {
            if (!entry.isDir())
                continue;
            const QString skillFile = QDir(entry.filePath()).filePath(QStringLiteral("SKILL.md"));
            const QFileInfo fileInfo(skillFile);
            if (!fileInfo.exists() || fileInfo.isDir())
                continue;
            // A SKILL.md that links out of its folder would put another file's lines into the
            // agent's prompt.
            const QString folder = QFileInfo(entry.filePath()).canonicalFilePath();
            // Both sides are canonical, so a skill folder that is itself a link still loads when
            // SKILL.md lies in its real target. The added slash keeps siblings apart:
            // /s/pdf-old/SKILL.md starts with /s/pdf but not with /s/pdf/.
            if (!fileInfo.canonicalFilePath().startsWith(folder + u'/'))
                continue;
            const std::optional<QString> text = TextFile::readUtf8(skillFile);
            if (!text)
                continue;
            // An absent name falls back to the folder name, while a bare "name:" line counts as
            // present and gives an empty one.
            const auto [name, description] = parseFrontmatter(*text);
            loaded.append(Skill{entry.fileName(), name.value_or(entry.fileName()), description.value_or(QString()),
                                QUrl::fromLocalFile(entry.filePath()), QUrl::fromLocalFile(skillFile)});
        }
    }
    m_skills = std::move(loaded);
    Q_EMIT skillsChanged();
    Log::line(lcSkillLoader(), QStringLiteral("loaded %1 skills").arg(m_skills.size()));
}

QString SkillLoader::systemPromptBlock() const
{
    QList<PromptEntry> entries;
    // The id goes into the prompt instead of the display name, because the agent has to find the
    // folder by it.
    for (const Skill &skill : m_skills)
        entries.append({skill.id, skill.description});
    return systemPromptBlock(m_root, entries);
}

QString SkillLoader::systemPromptBlock(const QString &skillsRoot, const QList<PromptEntry> &skills)
{
    if (skills.isEmpty())
        return {};
    QStringList lines;
    for (const PromptEntry &skill : skills)
        lines.append(QStringLiteral("- ") + skill.identifier + QStringLiteral(" \u2014 ") + Graphemes::left(skill.description, 180));
    QString root = skillsRoot;
    // "/a/Skills//" becomes "/a/Skills"; the size test keeps a plain "/" from being emptied.
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    return QStringLiteral("\n## Available skills\nWhen the user's request matches one of these, read the skill's SKILL.md "
                          "(via the read_text_file tool with the path) and follow its instructions. Each skill is a folder under ")
        + root + QStringLiteral(":\n\n") + lines.join(u'\n');
}

// The result always has at least one element, since the rest after the last split is appended even
// when empty: "" gives one empty string and "a\n" gives "a" and "". Callers rely on this when they
// take first() unchecked.
QStringList SkillLoader::lines(const QString &text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && !(i > 0 && text.at(i - 1) == u'\r')) {
            result.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    result.append(text.mid(start));
    return result;
}

// Keys match in any letter case, unknown keys are ignored and the last of several equal keys wins.
// A block that never closes is read to the end of the text and still yields its values.
std::pair<std::optional<QString>, std::optional<QString>> SkillLoader::parseFrontmatter(const QString &text)
{
    const QStringList all = lines(text);
    std::optional<QString> name;
    std::optional<QString> description;
    if (AppBundleConfiguration::trimSpacesAndTabs(all.first()) != QStringLiteral("---"))
        return {name, description};
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QString line = AppBundleConfiguration::trimSpacesAndTabs(all.at(i));
        if (line == QStringLiteral("---"))
            break;
        // Only the first colon splits, so "description: Use when: asked" gives "Use when: asked".
        // A line without a colon is skipped, so a value never continues on the next line.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = AppBundleConfiguration::trimSpacesAndTabs(line.left(colon)).toLower();
        const QString value = unquote(AppBundleConfiguration::trimSpacesAndTabs(line.mid(colon + 1)));
        if (key == QStringLiteral("name"))
            name = value;
        else if (key == QStringLiteral("description"))
            description = value;
    }
    return {name, description};
}

// Removes one matching pair and handles no escapes; 'a" with mixed quotes stays as it is. The size
// test keeps a lone quote from serving as both ends.
QString SkillLoader::unquote(const QString &value)
{
    if (value.size() >= 2
        && ((value.startsWith(u'"') && value.endsWith(u'"')) || (value.startsWith(u'\'') && value.endsWith(u'\''))))
        return value.mid(1, value.size() - 2);
    return value;
}
