/*
 * Checks how skills are read from folders that hold a SKILL.md, working on real files in a
 * temporary directory. The first test feeds text straight to the front matter parser; the others
 * write a folder tree, construct a SkillLoader on it and compare its list, its prompt text and its
 * log. Constructing a loader already copies bundled folders and loads the skills, so files and the
 * log capture must be in place before it. Later changes on disk show up after reload or in a new
 * loader.
 */
#include "skills/SkillLoader.h"
#include "support/FileBytes.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {



// Keeps the loader's order, so a comparison with a list checks the sorting as well as the content.
QStringList ids(const SkillLoader &loader)
{
    QStringList out;
    for (const Skill &skill : loader.skills())
        out.append(skill.id);
    return out;
}

// Paths under one temporary directory, which is deleted with its content when the object goes.
// None of the functions creates anything: the folders appear when a test writes into them or, for
// root(), when a loader is constructed.
struct Folders {
    QTemporaryDir dir;
    QString root() const { return dir.filePath(QStringLiteral("Skills")); }
    QString bundled() const { return dir.filePath(QStringLiteral("bundle/Skills")); }
    QString skillFile(const QString &id) const { return QDir(root()).filePath(id + QStringLiteral("/SKILL.md")); }
};

} // namespace

TEST(SkillLoaderFrontmatter, Grammar)
{
    using Parsed = std::pair<std::optional<QString>, std::optional<QString>>;
    // Name comes first in the pair, then description. An absent key gives nullopt, while a key
    // without a value gives an empty string; the "empty name" row depends on that difference.
    const std::optional<QString> none;
    // Some rows are less obvious than they look. Without a closing line, keys are still read to
    // the end of the text. With CR LF line ends neither key is found. The value starts after the
    // first colon and is trimmed, so "Description:\tx: y" gives "x: y". Quotes go just as a
    // matching pair, so a single quote character is kept.
    const struct {
        const char *label;
        QString text;
        Parsed expected;
    } rows[] = {
        {"plain", QStringLiteral("---\nname: pdf\ndescription: Read PDFs\n---\nbody"), {QStringLiteral("pdf"), QStringLiteral("Read PDFs")}},
        {"no front matter", QStringLiteral("# Title\nname: x\n"), {none, none}},
        {"opening line padded", QStringLiteral(" \t---\t\nname: a\n---"), {QStringLiteral("a"), none}},
        {"never closes", QStringLiteral("---\nbody text\ndescription: late\n"), {none, QStringLiteral("late")}},
        {"CR LF is one line", QStringLiteral("---\r\nname: a\r\n---\r\n"), {none, none}},
        {"empty name stays empty", QStringLiteral("---\nname:\n---"), {QString(), none}},
        {"keys ignore case and spaces", QStringLiteral("---\nNAME  : Big\nDescription:\tx: y\n---"), {QStringLiteral("Big"), QStringLiteral("x: y")}},
        {"last line wins", QStringLiteral("---\ndescription: one\ndescription: two\n---"), {none, QStringLiteral("two")}},
        {"double quotes", QStringLiteral("---\ndescription: \"quoted\"\n---"), {none, QStringLiteral("quoted")}},
        {"apostrophes", QStringLiteral("---\ndescription: 'quoted'\n---"), {none, QStringLiteral("quoted")}},
        {"mixed quotes stay", QStringLiteral("---\ndescription: 'mixed\"\n---"), {none, QStringLiteral("'mixed\"")}},
        {"lone quote stays", QStringLiteral("---\ndescription: \"\n---"), {none, QStringLiteral("\"")}},
        {"after the closing line", QStringLiteral("---\n---\nname: later\n"), {none, none}},
        {"a name that looks like a path is only a name", QStringLiteral("---\nname: ../../etc\n---"), {QStringLiteral("../../etc"), none}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SkillLoader::parseFrontmatter(row.text), row.expected) << row.label;
}

TEST(SkillLoaderReload, LoadsFoldersWithReadableSkillFilesInNameOrder)
{
    Folders folders;
    // The name "Bee" differs from the folder on purpose: the id and the order come from the folder
    // "b". The test also needs a file system that tells "b" from "B".
    ASSERT_TRUE(writeAllMakingFolders(folders.skillFile(QStringLiteral("b")), "---\nname: Bee\ndescription: second\n---\nbody"));
    // A file without front matter still makes a skill; its name falls back to the folder's and its
    // description is empty.
    ASSERT_TRUE(writeAllMakingFolders(folders.skillFile(QStringLiteral("a")), "no front matter at all"));
    ASSERT_TRUE(writeAllMakingFolders(folders.skillFile(QStringLiteral("B")), "---\ndescription: capital\n---\n"));
    ASSERT_TRUE(writeAllMakingFolders(folders.skillFile(QStringLiteral(".hidden")), "---\nname: h\n---\n"));
    // A lone 0xE9 byte followed by a newline is not valid UTF-8, so this folder is expected to be
    // left out.
    ASSERT_TRUE(writeAllMakingFolders(folders.skillFile(QStringLiteral("latin1")), "---\nname: caf\xe9\n---\n"));
    ASSERT_TRUE(writeAllMakingFolders(folders.skillFile(QStringLiteral("crlf")), "---\r\nname: c\r\ndescription: d\r\n---\r\n"));
    // Three more things that are no skill: a folder without a file, a SKILL.md that is itself a
    // directory, and a loose file directly in the root.
    QDir().mkpath(QDir(folders.root()).filePath(QStringLiteral("empty")));
    QDir().mkpath(folders.skillFile(QStringLiteral("dir-as-file")));
    ASSERT_TRUE(writeAllMakingFolders(QDir(folders.root()).filePath(QStringLiteral("loose.md")), "---\nname: loose\n---\n"));
    // A SKILL.md that links out of its folder stays out of the agent's prompt.
    ASSERT_TRUE(writeAllMakingFolders(folders.dir.filePath(QStringLiteral("outside.txt")), "---\nname: secret\ndescription: from elsewhere\n---\n"));
    QDir().mkpath(QDir(folders.root()).filePath(QStringLiteral("escape")));
    ASSERT_TRUE(QFile::link(folders.dir.filePath(QStringLiteral("outside.txt")), folders.skillFile(QStringLiteral("escape"))));
    // A linked skill folder counts as a folder.
    ASSERT_TRUE(writeAllMakingFolders(folders.dir.filePath(QStringLiteral("elsewhere/SKILL.md")), "---\nname: linked\n---\n"));
    ASSERT_TRUE(QFile::link(folders.dir.filePath(QStringLiteral("elsewhere")), QDir(folders.root()).filePath(QStringLiteral("linked"))));

    LogCapture log;
    // The second, empty list holds the places to copy bundled skills from, so this loader just
    // reads what is in the root.
    SkillLoader loader({folders.root(), {}});
    // Capitals sort before small letters, so "B" precedes "a".
    EXPECT_EQ(ids(loader), (QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("crlf"),
                                        QStringLiteral("linked")}));
    EXPECT_TRUE(log.contains(QStringLiteral("loaded 5 skills")));
    const QList<Skill> &skills = loader.skills();
    // This file has a description but no name, so the folder's name fills both id and name.
    EXPECT_EQ(skills[0], (Skill{QStringLiteral("B"), QStringLiteral("B"), QStringLiteral("capital"),
                                QUrl::fromLocalFile(QDir(folders.root()).filePath(QStringLiteral("B"))),
                                QUrl::fromLocalFile(folders.skillFile(QStringLiteral("B")))}));
    EXPECT_EQ(skills[1].name, QStringLiteral("a"));
    EXPECT_EQ(skills[1].description, QString());
    EXPECT_EQ(skills[2].name, QStringLiteral("Bee"));
    // The file says "name: c", but its CR LF line ends hide the front matter, so the folder's name
    // is used.
    EXPECT_EQ(skills[3].name, QStringLiteral("crlf"));

    // Changes show only after a reload.
    QDir(QDir(folders.root()).filePath(QStringLiteral("b"))).removeRecursively();
    // The folder "b" is already gone from disk, yet the loaded list still has five entries until
    // reload reads the root again.
    EXPECT_EQ(loader.skills().size(), 5);
    loader.reload();
    EXPECT_EQ(loader.skills().size(), 4);
}

TEST(SkillLoaderReload, MissingFolderGivesNoSkills)
{
    Folders folders;
    SkillLoader loader({folders.root(), {}});
    // The root did not exist before: constructing the loader made it. It is removed again so that
    // reload meets a root that is not there.
    EXPECT_TRUE(QFileInfo(folders.root()).isDir());
    QDir(folders.root()).removeRecursively();
    loader.reload();
    EXPECT_TRUE(loader.skills().isEmpty());
    // Without skills the block is wholly empty, with no heading over an empty list.
    EXPECT_EQ(loader.systemPromptBlock(), QString());
}

TEST(SkillLoaderPrompt, ListsEachSkillByIdWithItsDescriptionCut)
{
    Folders folders;
    const QString emoji = QStringLiteral("\U0001F469\u200D\U0001F4BB"); // one user-perceived character
    // 179 letters and two emoji are 181 user-perceived characters, one over the limit of 180, so
    // the second emoji goes. Each emoji is five UTF-16 units; a cut at 180 units would have split
    // the first one.
    ASSERT_TRUE(writeAllMakingFolders(folders.skillFile(QStringLiteral("long")),
          "---\ndescription: " + (QString(179, u'x') + emoji + emoji).toUtf8() + "\n---\n"));
    ASSERT_TRUE(writeAllMakingFolders(folders.skillFile(QStringLiteral("plain")), "body only"));
    // The trailing slash must not show in the prompt, where the root is expected without it.
    SkillLoader loader({folders.root() + QStringLiteral("/"), {}});
    EXPECT_EQ(loader.systemPromptBlock(),
              QStringLiteral("\n## Available skills\nWhen the user's request matches one of these, read the skill's SKILL.md "
                             "(via the read_text_file tool with the path) and follow its instructions. Each skill is a folder "
                             "under ")
                  + folders.root() + QStringLiteral(":\n\n- long \u2014 ") + QString(179, u'x') + emoji
                  + QStringLiteral("\n- plain \u2014 "));
}

TEST(SkillLoaderBundled, InstallsOnlyMissingFoldersAndNothingFromOutsideThem)
{
    Folders folders;
    ASSERT_TRUE(writeAllMakingFolders(QDir(folders.bundled()).filePath(QStringLiteral("pdf/SKILL.md")), "---\nname: pdf\n---\nbundled"));
    // A file in a subfolder, to show at the end of the test that a skill is copied with its whole
    // tree.
    ASSERT_TRUE(writeAllMakingFolders(QDir(folders.bundled()).filePath(QStringLiteral("pdf/scripts/run.sh")), "echo hi"));
    ASSERT_TRUE(writeAllMakingFolders(QDir(folders.bundled()).filePath(QStringLiteral("doc/SKILL.md")), "---\nname: doc\n---\nbundled"));
    ASSERT_TRUE(writeAllMakingFolders(QDir(folders.bundled()).filePath(QStringLiteral("not-a-folder.md")), "x"));
    ASSERT_TRUE(writeAllMakingFolders(folders.dir.filePath(QStringLiteral("private/key")), "secret"));
    // Two links lead out of the bundle to the same private folder: this one inside a skill, the
    // next one posing as a skill folder itself.
    ASSERT_TRUE(QFile::link(folders.dir.filePath(QStringLiteral("private")),
                            QDir(folders.bundled()).filePath(QStringLiteral("doc/private"))));
    ASSERT_TRUE(QFile::link(folders.dir.filePath(QStringLiteral("private")), QDir(folders.bundled()).filePath(QStringLiteral("linked"))));
    ASSERT_TRUE(writeAllMakingFolders(folders.skillFile(QStringLiteral("pdf")), "---\nname: mine\n---\nedited by the user"));

    // The first candidate doesn't exist, so the loader has to go on to the second.
    const QStringList candidates{folders.dir.filePath(QStringLiteral("nowhere")), folders.bundled()};
    {
        LogCapture log;
        SkillLoader loader({folders.root(), candidates});
        EXPECT_EQ(ids(loader), (QStringList{QStringLiteral("doc"), QStringLiteral("pdf")}));
        EXPECT_TRUE(log.contains(QStringLiteral("copied bundled skill: doc")));
        EXPECT_TRUE(log.startingWith(QStringLiteral("copied bundled skill: pdf")).isEmpty());
    }
    // The folder already in the root wins over the bundled one, and the user's text stays as it
    // was, byte for byte.
    EXPECT_EQ(readAll(folders.skillFile(QStringLiteral("pdf"))), QByteArray("---\nname: mine\n---\nedited by the user"));
    // exists() follows links and the private folder is there, so a copied link would be noticed as
    // well as copied content.
    EXPECT_FALSE(QFileInfo::exists(QDir(folders.root()).filePath(QStringLiteral("doc/private"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(folders.root()).filePath(QStringLiteral("linked"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(folders.root()).filePath(QStringLiteral("not-a-folder.md"))));

    // Deleted by the user: back at the next launch, not at a reload.
    QDir(QDir(folders.root()).filePath(QStringLiteral("pdf"))).removeRecursively();
    // With no candidates this loader just reads the root, as a reload would, so the deleted skill
    // stays away.
    SkillLoader running({folders.root(), {}});
    EXPECT_EQ(ids(running), QStringList{QStringLiteral("doc")});
    SkillLoader relaunched({folders.root(), candidates});
    EXPECT_EQ(ids(relaunched), (QStringList{QStringLiteral("doc"), QStringLiteral("pdf")}));
    // The user's folder held just a SKILL.md, so this script can have come from the bundle alone,
    // through the copy made by the last loader.
    EXPECT_EQ(readAll(QDir(folders.root()).filePath(QStringLiteral("pdf/scripts/run.sh"))), QByteArray("echo hi"));
}

TEST(SkillLoaderBundled, NoSourceIsLogged)
{
    Folders folders;
    LogCapture log;
    // The one candidate given doesn't exist. That is logged and the copying is skipped, with no
    // failure.
    SkillLoader loader({folders.root(), {folders.dir.filePath(QStringLiteral("nowhere"))}});
    EXPECT_TRUE(log.contains(QStringLiteral("no bundled Skills resource directory — skipping copy")));
}
