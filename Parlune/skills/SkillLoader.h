#pragma once

#include "skills/Skill.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

// Owns the skills folder (Application Support/Parlune/Skills): installs the built-in skill folders
// that are missing, loads every folder's SKILL.md front matter, and renders the block of the
// agent's system prompt that lists them. Main thread only.
class SkillLoader : public QObject
{
    Q_OBJECT

public:
    struct Options {
        QString skillsRoot;              // empty: Application Support/Parlune/Skills
        QStringList bundledCandidates;   // where the built-in folders may be, first existing wins
    };

    static SkillLoader &shared();
    // Creates the folder, installs the missing built-in skills and loads them.
    explicit SkillLoader(Options options, QObject *parent = nullptr);

    QUrl skillsRootUrl() const;
    static QString defaultSkillsRoot();
    // The built-in folders' possible places below the application's resources.
    static QStringList defaultBundledCandidates(const QString &resourcesDir);

    // In folder-name order; replaced by every reload().
    const QList<Skill> &skills() const { return m_skills; }
    // Rescans the folder; a folder that cannot be listed gives no skills.
    void reload();

    // The agent's "Available skills" block for the loaded skills; empty while none is loaded.
    QString systemPromptBlock() const;

    struct PromptEntry {
        QString identifier;
        QString description;
    };
    static QString systemPromptBlock(const QString &skillsRoot, const QList<PromptEntry> &skills);

    // (name, description) of the block between a first line "---" and the next one.
    static std::pair<std::optional<QString>, std::optional<QString>> parseFrontmatter(const QString &text);
    // Lines split at line feeds; a line feed right after a carriage return does not split, so a
    // file with CR LF line ends is one line.
    static QStringList lines(const QString &text);

Q_SIGNALS:
    // After every reload, changed or not.
    void skillsChanged();

private:
    void ensureUserDirectory();
    void copyBundledSkillsIfMissing();
    static QString unquote(const QString &value);

    QString m_root;
    QStringList m_bundledCandidates;
    QList<Skill> m_skills;
};
