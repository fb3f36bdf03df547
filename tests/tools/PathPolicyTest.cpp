/*
 * Checks which paths an agent may read, change or move, and where an accepted path finally points.
 * Four of the tests build a throwaway folder tree, construct a policy over it and pass paths with
 * an intended use to `resolve`, looking at the verdict and, in the first test, also at the landing
 * path and the error text. The trees must exist before the queries, because symlinks and missing
 * folders affect the answers. The last test covers the other half: `namedIn` extracts paths from a
 * user's request, in the form that `resolve` takes as its third argument to open private state for
 * reading.
 */
#include "support/QStringPrinter.h"
#include "tools/PathPolicy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Use = PathPolicy::Use;

namespace {
// Creates an empty file together with its parent folders, so a test can list files without
// preparing the tree first. It returns void because a fatal gtest assertion can only be used in a
// void function; a failed open ends this helper and marks the running test as failed.
void touch(const QString &path)
{
    // Opening a QFile for writing creates the file but not its missing parent folders, so they
    // have to come first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}
} // namespace

// Compares the full result of `resolve`: the landing path when a request is accepted, the exact
// message when it is refused. The tree places allowed files, hidden files and files outside the
// home next to each other, so a verdict has to come from where the path ends up, not from how it
// is spelled.
TEST(PathPolicyTest, PathsAreJudgedWhereTheyLand)
{
    QTemporaryDir dir;
    // The temporary folder may itself be reached through a symlink. The expected paths are
    // compared as strings with resolved ones, so the root is made canonical first; otherwise
    // correct results could differ in their prefix.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString home = root + QStringLiteral("/home");
    const QString media = root + QStringLiteral("/media/parlune-test");
    const QString data = home + QStringLiteral("/.local/share/Parlune");
    touch(home + QStringLiteral("/.ssh/id_ed25519"));
    touch(home + QStringLiteral("/.config/parlune/secrets.env"));
    touch(home + QStringLiteral("/Documents/report.pdf"));
    touch(data + QStringLiteral("/Skills/demo/SKILL.md"));
    touch(media + QStringLiteral("/USB/photo.jpg"));
    touch(root + QStringLiteral("/outside/secret.txt"));
    // Nothing is touched inside Downloads, so it has to be made here before links can be placed in
    // it.
    QDir().mkpath(home + QStringLiteral("/Downloads"));
    // The link has a visible name but leads to a hidden folder. Reading through it must be
    // refused, while moving the link itself is accepted.
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/.config"), home + QStringLiteral("/Downloads/sneaky")));
    // The counterpart of the link above: its target is an ordinary folder, so
    // `~/Downloads/docs/report.pdf` is accepted and must come back as `/Documents/report.pdf`
    // under the home.
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/Documents"), home + QStringLiteral("/Downloads/docs")));

    // The groups are positional, so their order matters: the home, the user name accepted after a
    // tilde, the media roots, the places readable inside denied folders, then the denied folders.
    // The Skills folder lies within the denied data folder, which is why a skill can be read there
    // but not moved.
    const PathPolicy policy(PathPolicy::Roots{home, QStringLiteral("parlune-test"), {media}, {data + QStringLiteral("/Skills")},
                                              {data, home + QStringLiteral("/.local/share/Brenvoll")}, {}, {}});
    struct Case {
        QString input;
        Use use;
        QString landsAt; // empty: refused
    };
    const QString skill = data + QStringLiteral("/Skills/demo/SKILL.md");
    // Some rows name things that do not exist. `~/Documents/New/Deeper` is accepted for change,
    // since a new folder has to be judged before it is made, and `~/Missing/../../outside` must
    // still be refused: one step up cancels Missing, the second leaves the home.
    const QList<Case> cases{
        {QStringLiteral("~/Documents/report.pdf"), Use::read, home + QStringLiteral("/Documents/report.pdf")},
        {QStringLiteral("~parlune-test/Documents"), Use::read, home + QStringLiteral("/Documents")},
        {QStringLiteral("~/Documents/../Downloads/./"), Use::read, home + QStringLiteral("/Downloads")},
        {QStringLiteral("~/Documents/New/Deeper"), Use::change, home + QStringLiteral("/Documents/New/Deeper")},
        {home + QStringLiteral("//Documents/report.pdf"), Use::move, home + QStringLiteral("/Documents/report.pdf")},
        {QStringLiteral("~/.ssh/id_ed25519"), Use::read, {}},
        {QStringLiteral("~/Documents/.hidden/x.txt"), Use::change, {}},
        {QStringLiteral("~/.config/parlune/secrets.env"), Use::read, {}},
        // A symlink is followed where it is read through, and judged at its target.
        {QStringLiteral("~/Downloads/sneaky/parlune/secrets.env"), Use::read, {}},
        {QStringLiteral("~/Downloads/sneaky"), Use::read, {}},
        {QStringLiteral("~/Downloads/sneaky"), Use::change, {}},
        {QStringLiteral("~/Downloads/docs/report.pdf"), Use::read, home + QStringLiteral("/Documents/report.pdf")},
        // Moving a link moves the link, not what it points to.
        {QStringLiteral("~/Downloads/sneaky"), Use::move, home + QStringLiteral("/Downloads/sneaky")},
        {QStringLiteral("~/../outside/secret.txt"), Use::read, {}},
        {QStringLiteral("~/Documents/../../outside"), Use::change, {}},
        {QStringLiteral("~/Missing/../../outside"), Use::change, {}},
        {QStringLiteral("Documents/report.pdf"), Use::read, {}},
        {QString(), Use::read, {}},
        {QStringLiteral("~root/.bashrc"), Use::read, {}},
        {QStringLiteral("~root"), Use::read, {}},
        {QStringLiteral("/etc/passwd"), Use::read, {}},
        // The app's own folder: the agent reads its skills but changes nothing there.
        {skill, Use::read, skill},
        {skill, Use::move, {}},
        {data + QStringLiteral("/Skills/new"), Use::change, {}},
        {data + QStringLiteral("/../Brenvoll/tasks.json"), Use::read, {}},
        {data + QStringLiteral("/clipboard.json"), Use::read, {}},
        // Mounted media.
        {media + QStringLiteral("/USB/photo.jpg"), Use::move, media + QStringLiteral("/USB/photo.jpg")},
        {media + QStringLiteral("/USB/Sorted"), Use::change, media + QStringLiteral("/USB/Sorted")},
        {media + QStringLiteral("/.Trash-1000/x"), Use::read, {}},
        // The roots themselves stay where they are.
        {QStringLiteral("~"), Use::read, home},
        {QStringLiteral("~"), Use::change, home},
        {QStringLiteral("~"), Use::move, {}},
        {QStringLiteral("~/"), Use::move, {}},
        {QStringLiteral("~/Documents/.."), Use::move, {}},
        {media, Use::move, {}},
        {QStringLiteral("/"), Use::move, {}},
    };
    for (const Case &test : cases) {
        // Adds the input and the number of the use to any failure in this round, because the table
        // rows share the same expectations.
        SCOPED_TRACE(test.input.toStdString() + " use " + std::to_string(int(test.use)));
        const PathPolicy::Resolved resolved = policy.resolve(test.input, test.use);
        if (test.landsAt.isEmpty()) {
            EXPECT_FALSE(resolved.ok());
            // The message repeats the input as it was given, not its resolved form. For the empty
            // input the two fixed parts meet directly, leaving two spaces after the colon.
            EXPECT_EQ(resolved.error, QStringLiteral("permission denied: ") + test.input
                                          + QStringLiteral(" is outside the folders the agent may use"));
        } else {
            EXPECT_TRUE(resolved.ok()) << resolved.error.toStdString();
            EXPECT_EQ(resolved.path, test.landsAt);
        }
    }
}

// The app's private files and the places programs start from, where a user's XDG folders are
// visible folders of the home: denied or protected by path, whatever their names.
TEST(PathPolicyTest, PrivateDataAndStartUpPlacesAreOutOfReach)
{
    QTemporaryDir dir;
    // The home is the temporary folder itself, and config, data and cache below it have no leading
    // dot, so a rule about hidden names alone would not refuse them.
    const QString home = QFileInfo(dir.path()).canonicalFilePath();
    const QString config = home + QStringLiteral("/conf");
    const QString data = home + QStringLiteral("/share/Parlune");
    touch(data + QStringLiteral("/Skills/demo/SKILL.md"));
    touch(data + QStringLiteral("/memory.md"));
    touch(data + QStringLiteral("/clipboard_history.json"));
    touch(data + QStringLiteral("/dictation.log"));
    touch(home + QStringLiteral("/share/Brenvoll/tasks.json"));
    touch(config + QStringLiteral("/Parlune/tokens.json"));
    touch(config + QStringLiteral("/gogcli/token.json"));
    touch(config + QStringLiteral("/autostart/x.desktop"));
    touch(home + QStringLiteral("/cache/Parlune/models/a.bin"));
    touch(home + QStringLiteral("/Downloads/tool/sudo"));
    touch(home + QStringLiteral("/Desktop/notes.txt"));
    // Only `tools/bin` is made; `~/bin` and `~/go` stay absent. The table needs both situations:
    // changing `~/go` is refused because it would lead into the listed `go/bin`, while the
    // existing `~/tools` may be changed.
    QDir().mkpath(home + QStringLiteral("/tools/bin"));
    // A skill that links out of the skills folder leads nowhere.
    ASSERT_TRUE(QFile::link(data + QStringLiteral("/clipboard_history.json"), data + QStringLiteral("/Skills/demo/leak.json")));

    // The last two groups are weaker than the denied one. A file in a start-up or PATH folder may
    // still be read, as `~/tools/bin/sudo` shows, but not changed. On the Desktop it is the file
    // name that decides: `notes.txt` may move and `Sorted` may be made, but a name ending in
    // `.desktop`, in any letter case, is refused.
    const PathPolicy policy(PathPolicy::Roots{
        home, QStringLiteral("parlune-test"), {}, {data + QStringLiteral("/Skills"), data + QStringLiteral("/memory.md")},
        {data, home + QStringLiteral("/share/Brenvoll"), config, home + QStringLiteral("/cache")},
        {home + QStringLiteral("/bin"), home + QStringLiteral("/tools/bin"), home + QStringLiteral("/go/bin"),
         config + QStringLiteral("/autostart"), home + QStringLiteral("/share/applications")},
        {home + QStringLiteral("/Desktop")}});
    struct Case {
        QString input;
        Use use;
        // Only the verdict is compared here; where an accepted path lands is covered by the first
        // test.
        bool allowed;
    };
    // An opening inside a denied folder does not open the folder: `SKILL.md` is readable, yet the
    // data folder itself is not. The link `leak.json` sits in the open Skills folder but is judged
    // at its target, the clipboard history, and so refused. `~/share` is not listed itself, but
    // moving it would carry the denied folders below it along.
    const QList<Case> cases{
        {data + QStringLiteral("/Skills/demo/SKILL.md"), Use::read, true},
        {data + QStringLiteral("/memory.md"), Use::read, true},
        {data + QStringLiteral("/memory.md"), Use::move, false},
        {data + QStringLiteral("/Skills/demo/leak.json"), Use::read, false},
        {data + QStringLiteral("/clipboard_history.json"), Use::read, false},
        {data + QStringLiteral("/dictation.log"), Use::read, false},
        {data, Use::read, false},
        {QStringLiteral("~/share/Brenvoll/tasks.json"), Use::read, false},
        {QStringLiteral("~/conf/Parlune/tokens.json"), Use::read, false},
        {QStringLiteral("~/conf/gogcli/token.json"), Use::read, false},
        {QStringLiteral("~/cache/Parlune/models"), Use::read, false},
        {QStringLiteral("~/share"), Use::move, false},
        // PATH entries, present or to come, and what leads into them.
        {QStringLiteral("~/bin"), Use::change, false},
        {QStringLiteral("~/bin/sudo"), Use::change, false},
        {QStringLiteral("~/tools/bin/sudo"), Use::change, false},
        {QStringLiteral("~/tools/bin"), Use::move, false},
        {QStringLiteral("~/go"), Use::change, false},
        {QStringLiteral("~/tools"), Use::change, true},
        {QStringLiteral("~/tools/lib"), Use::change, true},
        {QStringLiteral("~/tools/bin/sudo"), Use::read, true},
        {QStringLiteral("~/Downloads/tool/sudo"), Use::move, true},
        // Start-up places.
        {QStringLiteral("~/conf/autostart/evil.desktop"), Use::change, false},
        {QStringLiteral("~/share/applications/evil.desktop"), Use::change, false},
        {QStringLiteral("~/Desktop/evil.desktop"), Use::change, false},
        {QStringLiteral("~/Desktop/Evil.DESKTOP"), Use::change, false},
        {QStringLiteral("~/Desktop/notes.txt"), Use::move, true},
        {QStringLiteral("~/Desktop/Sorted"), Use::change, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.input.toStdString() + " use " + std::to_string(int(test.use)));
        EXPECT_EQ(policy.resolve(test.input, test.use).ok(), test.allowed);
    }
}

// This user's own roots: XDG folders that are visible, the PATH the app started with.
TEST(PathPolicyTest, TheUsersRootsNameTheXdgFoldersAndThePath)
{
    // The policy in this test is built without explicit roots, so the tree has to lie under the
    // real home. Otherwise paths could be refused merely for being outside it, and the refusals
    // below would prove nothing about the XDG folders.
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    QTemporaryDir dir(home + QStringLiteral("/PathPolicyTest-XXXXXX"));
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    // The positions matter: index 3 is the PATH, which is also used to build the new value, and
    // index 4 is the state folder.
    const QByteArray saved[] = {qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CACHE_HOME"), qgetenv("PATH"),
                                qgetenv("XDG_STATE_HOME")};
    qputenv("XDG_STATE_HOME", QFile::encodeName(base + QStringLiteral("/state")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(base + QStringLiteral("/cache")));
    // Puts a folder of the test in front of the PATH and keeps the former entries behind it. That
    // folder is never created, so the later refusal also shows that an absent PATH entry is
    // protected.
    qputenv("PATH", QFile::encodeName(base + QStringLiteral("/tools/bin:")) + saved[3]);
    touch(base + QStringLiteral("/config/secret.txt"));
    touch(base + QStringLiteral("/cache/x.txt"));
    touch(base + QStringLiteral("/data/Parlune/memory.md"));
    touch(base + QStringLiteral("/data/Parlune/clipboard_history.json"));
    // These all lie in folders with visible names, so they must be refused by location and not
    // because of a leading dot.
    const QStringList othersPrivate{base + QStringLiteral("/data/keyrings/login.keyring"), base + QStringLiteral("/data/kwalletd/kdewallet.kwl"),
                                    base + QStringLiteral("/data/evolution/mail/local/cur/1"), base + QStringLiteral("/data/geary/account/geary.db"),
                                    base + QStringLiteral("/data/qutebrowser/webengine/Cookies"), base + QStringLiteral("/data/epiphany/cookies.sqlite"),
                                    home + QStringLiteral("/Maildir/cur/1"), home + QStringLiteral("/Mail/inbox"),
                                    base + QStringLiteral("/state/bash/history"), base + QStringLiteral("/data/recently-used.xbel"),
                                    base + QStringLiteral("/data/TelegramDesktop/tdata/key_datas")};
    for (const QString &file : othersPrivate)
        touch(file);
    // Has to be built while the changed variables are in force. The expectations run after the
    // variables are put back and still speak of the test's folders, so the policy must keep what
    // it found at construction.
    const PathPolicy policy;
    qputenv("XDG_CONFIG_HOME", saved[0]);
    qputenv("XDG_DATA_HOME", saved[1]);
    qputenv("XDG_CACHE_HOME", saved[2]);
    qputenv("PATH", saved[3]);
    qputenv("XDG_STATE_HOME", saved[4]);

    EXPECT_FALSE(policy.resolve(base + QStringLiteral("/config/secret.txt"), Use::read).ok());
    EXPECT_FALSE(policy.resolve(base + QStringLiteral("/cache/x.txt"), Use::read).ok());
    EXPECT_FALSE(policy.resolve(base + QStringLiteral("/data/Parlune/clipboard_history.json"), Use::read).ok());
    EXPECT_TRUE(policy.resolve(base + QStringLiteral("/data/Parlune/memory.md"), Use::read).ok());
    EXPECT_FALSE(policy.resolve(base + QStringLiteral("/tools/bin/codex"), Use::change).ok());
    EXPECT_FALSE(policy.resolve(base + QStringLiteral("/data/applications/x.desktop"), Use::change).ok());
    EXPECT_FALSE(policy.resolve(QStringLiteral("~/bin"), Use::change).ok());
    // Protection covers the PATH entry `tools/bin` but not its parent, so a sibling such as
    // `tools/share` can still be made.
    EXPECT_TRUE(policy.resolve(base + QStringLiteral("/tools/share"), Use::change).ok());
    // Other programs' keyrings, mail, browser profiles, histories and sessions are as private as ours.
    for (const QString &file : othersPrivate) {
        EXPECT_FALSE(policy.resolve(file, Use::read).ok()) << file.toStdString();
        // Moving the containing folder would take the file along, so the parent is refused as
        // well, for example `data/keyrings` for `login.keyring`.
        EXPECT_FALSE(policy.resolve(QFileInfo(file).path(), Use::move).ok()) << file.toStdString();
    }
    EXPECT_TRUE(policy.resolve(base + QStringLiteral("/data/Parlune/memory.md"), Use::read).ok());
    QDir(home + QStringLiteral("/Maildir")).removeRecursively();
    QDir(home + QStringLiteral("/Mail")).removeRecursively();
}

// Other programs' state where the XDG data and state folders are visible ones, and in hidden
// folders: private unless the user's own request names the path, which opens it for reading.
TEST(PathPolicyTest, OtherProgramsStateIsReadOnlyWhereTheUserNamesIt)
{
    QTemporaryDir dir;
    const QString home = QFileInfo(dir.path()).canonicalFilePath();
    const QString data = home + QStringLiteral("/data");
    const QString state = home + QStringLiteral("/state");
    for (const QString &file :
         {state + QStringLiteral("/bash/history"), data + QStringLiteral("/recently-used.xbel"),
          data + QStringLiteral("/TelegramDesktop/tdata/key_datas"), data + QStringLiteral("/Steam/config/loginusers.vdf"),
          data + QStringLiteral("/keyrings/login.keyring"), data + QStringLiteral("/Parlune/memory.md"),
          data + QStringLiteral("/Parlune/RuntimeMap.md"), data + QStringLiteral("/Parlune/clipboard-history.json"),
          home + QStringLiteral("/.bash_history"), home + QStringLiteral("/Documents/notes.txt")})
        touch(file);

    PathPolicy::Roots roots{home,
                            QStringLiteral("parlune-test"),
                            {},
                            {data + QStringLiteral("/Parlune/memory.md"), data + QStringLiteral("/Parlune/RuntimeMap.md")},
                            {data + QStringLiteral("/Parlune"), data + QStringLiteral("/keyrings")},
                            {},
                            {}};
    // Set by name after the positional groups, and before the policy is built from them. These
    // folders are closed by default but can be opened by naming a path, unlike the denied group.
    // `data/keyrings` falls under both, and there the denial wins.
    roots.privateFolders = {data, state};
    const PathPolicy policy(roots);

    struct Case {
        QString path;
        // The paths the user's request mentions, handed to `resolve` as its third argument.
        QStringList named;
        Use use;
        bool allowed;
    };
    const QString history = QStringLiteral("~/state/bash/history");
    // Naming works downwards and for reading only. Naming `~/data/TelegramDesktop` opens
    // `tdata/key_datas` below it but not its neighbour, and naming the history file does not open
    // the folder it is in. Tilde and absolute spellings count as the same path. The home and the
    // root contain everything, so they are excluded from this rule.
    const QList<Case> cases{
        {history, {}, Use::read, false},
        {history, {history}, Use::read, true},
        {history, {home + QStringLiteral("/state/bash/history")}, Use::read, true},
        {history, {history}, Use::change, false},
        {history, {history}, Use::move, false},
        {QStringLiteral("~/state/bash"), {history}, Use::read, false}, // the file named, not its folder
        {QStringLiteral("~/data/recently-used.xbel"), {}, Use::read, false},
        {QStringLiteral("~/data"), {}, Use::read, false},
        {QStringLiteral("~/data/recently-used.xbel"), {QStringLiteral("~/data/recently-used.xbel")}, Use::read, true},
        {QStringLiteral("~/data/TelegramDesktop/tdata/key_datas"), {}, Use::read, false},
        {QStringLiteral("~/data/TelegramDesktop/tdata/key_datas"), {QStringLiteral("~/data/TelegramDesktop")}, Use::read, true},
        {QStringLiteral("~/data/Steam/config/loginusers.vdf"), {QStringLiteral("~/data/TelegramDesktop")}, Use::read, false},
        {QStringLiteral("~/.bash_history"), {}, Use::read, false},
        {QStringLiteral("~/.bash_history"), {QStringLiteral("~/.bash_history")}, Use::read, true},
        // Naming the home or the root opens nothing private.
        {QStringLiteral("~/.bash_history"), {QStringLiteral("~"), QStringLiteral("/")}, Use::read, false},
        {QStringLiteral("~/data/recently-used.xbel"), {QStringLiteral("~/")}, Use::read, false},
        // Secrets and the app's own folder stay closed, named or not.
        {QStringLiteral("~/data/keyrings/login.keyring"), {QStringLiteral("~/data/keyrings/login.keyring")}, Use::read, false},
        {QStringLiteral("~/data/Parlune/clipboard-history.json"), {QStringLiteral("~/data/Parlune")}, Use::read, false},
        // What the agent reads of its own, and the user's documents.
        {QStringLiteral("~/data/Parlune/memory.md"), {}, Use::read, true},
        {QStringLiteral("~/data/Parlune/RuntimeMap.md"), {}, Use::read, true},
        {QStringLiteral("~/Documents/notes.txt"), {}, Use::read, true},
        {QStringLiteral("~/Documents/Sorted"), {}, Use::change, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.path.toStdString() + " named " + test.named.join(u',').toStdString() + " use "
                     + std::to_string(int(test.use)));
        EXPECT_EQ(policy.resolve(test.path, test.use, test.named).ok(), test.allowed);
    }
}

// A path has to begin a word with `~/` or `/`: the slash in `and/or` and those in a web address
// give nothing. Surrounding quotes, brackets and closing punctuation are dropped, so
// `~/.bash_history.` loses its final dot but keeps the one that starts the file name. A space ends
// a path even inside quotes, hence `~/My`.
TEST(PathPolicyTest, ARequestNamesThePathsWrittenInIt)
{
    const struct {
        QString request;
        QStringList named;
    } cases[] = {
        {QStringLiteral("what did I run yesterday? see ~/.bash_history."), {QStringLiteral("~/.bash_history")}},
        {QStringLiteral("compare `~/state/zsh/history` with (/tmp/x.log), please"),
         {QStringLiteral("~/state/zsh/history"), QStringLiteral("/tmp/x.log")}},
        {QStringLiteral("\"~/My Files/a.txt\""), {QStringLiteral("~/My")}},
        {QStringLiteral("read my shell history and/or https://example.com/a"), {}},
        {QStringLiteral("tidy my downloads"), {}},
    };
    // List equality also checks order and count, so paths must come back in the order they were
    // written, with no extra entries.
    for (const auto &c : cases)
        EXPECT_EQ(PathPolicy::namedIn(c.request), c.named) << c.request.toStdString();
}
