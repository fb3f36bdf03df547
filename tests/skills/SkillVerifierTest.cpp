/*
 * Checks the skill catalogue's lookups and the verifier's rules, using SKILL.md files written to a
 * temporary folder and the skills that ship with the program. A check draws on two sources: the
 * list of skills and their descriptions come from the loader as it read them, while each body is
 * read from disk when verify is called. The order of writing files, building the loader and
 * changing files again therefore decides which issues appear.
 */
#include "skills/SkillCatalog.h"
#include "skills/SkillLoader.h"
#include "skills/SkillVerifier.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SkillCatalog, LooksUpBuiltInSkillsByExactId)
{
    ASSERT_TRUE(SkillCatalog::entry(QStringLiteral("pdf")));
    EXPECT_EQ(SkillCatalog::entry(QStringLiteral("pdf"))->friendlyName, QStringLiteral("PDF tools"));
    EXPECT_EQ(SkillCatalog::entry(QStringLiteral("polish"))->samplePrompt,
              QStringLiteral("Polish whatever's in my clipboard \u2014 make it half as long and 10\u00d7 as confident."));
    // Lookup is case-sensitive: "pdf" has an entry and "PDF" has none.
    EXPECT_FALSE(SkillCatalog::entry(QStringLiteral("PDF")));
    EXPECT_FALSE(SkillCatalog::entry(QStringLiteral("my-own")));
    // Guards one direction only: an entry the verifier does not count as bundled fails here, but a
    // bundled id without an entry would go unnoticed.
    for (auto it = SkillCatalog::entries().cbegin(); it != SkillCatalog::entries().cend(); ++it) {
        EXPECT_TRUE(SkillVerifier::isBundledSkillId(it.key())) << it.key().toStdString();
        EXPECT_FALSE(it->samplePrompt.isEmpty()) << it.key().toStdString();
    }
}

// Only a block that opens with "---" and a plain newline is front matter. One that is never closed
// swallows the rest of the text and leaves an empty body, while with \r\n line ends the text comes
// back whole.
TEST(SkillVerifier, StripFrontmatter)
{
    const struct {
        QString text;
        QString body;
    } rows[] = {
        {QStringLiteral("---\nname: a\n---\nline one\n\nline two"), QStringLiteral("line one\n\nline two")},
        {QStringLiteral("no front matter"), QStringLiteral("no front matter")},
        {QStringLiteral("---\nname: a\nnever closed"), QString()},
        {QStringLiteral("---\r\nname: a\r\n---\r\nbody"), QStringLiteral("---\r\nname: a\r\n---\r\nbody")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SkillVerifier::stripFrontmatter(row.text), row.body) << row.text.toStdString();
}

TEST(SkillVerifier, ReportsEachSkillsIssuesInCheckOrder)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Skills"));
    // Exactly the shortest body that passes; "short" has one character fewer.
    const QByteArray fifty(50, 'x');
    // Counting bytes would give 48 + 2 = 50 and let this pass. Counting characters gives 49, which
    // is reported.
    const QByteArray fortyNine = QByteArray(48, 'y') + "\xc3\xa9"; // 49 characters, 50 bytes
    const struct {
        const char *id;
        QByteArray text;
    } files[] = {
        {"healthy", "---\ndescription: does things\n---\n\n  " + fifty + "  \n"},
        {"short", "---\ndescription: d\n---\n" + fortyNine},
        {"unclosed", "---\ndescription: d\n" + fifty},
        {"bare", fifty},
        {"gone", "---\nname: g\n---\n"},
        {"pdf", "---\ndescription: d\n---\n" + fifty},
    };
    for (const auto &file : files)
        ASSERT_TRUE(writeAllMakingFolders(QDir(root).filePath(QString::fromLatin1(file.id) + QStringLiteral("/SKILL.md")), file.text));

    SkillLoader loader({root, {}});
    // Removed only after the loader has listed it, so the skill is still checked but its file is
    // missing.
    QFile::remove(QDir(root).filePath(QStringLiteral("gone/SKILL.md")));
    const SkillVerificationResult result = SkillVerifier::verify(loader);
    // Four of the six skills fail but there are five issues, since "gone" has two. A missing file
    // gets no complaint about its body as well. Issues are ordered by skill id, then by check.
    EXPECT_EQ(result.checked, 6);
    EXPECT_EQ(result.passed, 2);
    EXPECT_EQ(result.issues, (QStringList{
                                 QStringLiteral("bare: SKILL.md has no description in frontmatter"),
                                 QStringLiteral("gone: SKILL.md missing"),
                                 QStringLiteral("gone: SKILL.md has no description in frontmatter"),
                                 QStringLiteral("short: SKILL.md body too short (49 chars)"),
                                 QStringLiteral("unclosed: SKILL.md body too short (0 chars)"),
                             }));

    // The description is the one the loader read, not the file's current one.
    ASSERT_TRUE(writeAllMakingFolders(QDir(root).filePath(QStringLiteral("bare/SKILL.md")), "---\ndescription: now there\n---\n" + fifty));
    // The same loader is used without a reload, so the new description on disk goes unseen.
    EXPECT_TRUE(SkillVerifier::verify(loader).issues.contains(QStringLiteral("bare: SKILL.md has no description in frontmatter")));
}

TEST(SkillVerifier, NoSkillsNothingChecked)
{
    QTemporaryDir dir;
    SkillLoader loader({dir.filePath(QStringLiteral("Skills")), {}});
    // A folder that does not exist is no issue; the result equals a default-constructed one.
    EXPECT_EQ(SkillVerifier::verify(loader), SkillVerificationResult{});
}

// Needs PARLUNE_SOURCE_DIR to point at the source tree, where the bundled skills are found. The
// count is fixed at 12, so adding or removing a shipped skill means changing it here and in the
// tab's tests.
TEST(SkillVerifier, TheShippedSkillsAreHealthy)
{
    QTemporaryDir dir;
    SkillLoader loader({dir.filePath(QStringLiteral("Skills")),
                        SkillLoader::defaultBundledCandidates(qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/Parlune/Resources"))});
    const SkillVerificationResult result = SkillVerifier::verify(loader);
    EXPECT_EQ(result.checked, 12);
    EXPECT_EQ(result.passed, 12);
    EXPECT_EQ(result.issues, QStringList());
}
