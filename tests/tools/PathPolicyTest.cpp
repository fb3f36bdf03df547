#include "support/QStringPrinter.h"
#include "tools/PathPolicy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Use = PathPolicy::Use;

namespace {
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}
} // namespace

TEST(PathPolicyTest, PathsAreJudgedWhereTheyLand)
{
    QTemporaryDir dir;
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
    QDir().mkpath(home + QStringLiteral("/Downloads"));
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/.config"), home + QStringLiteral("/Downloads/sneaky")));
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/Documents"), home + QStringLiteral("/Downloads/docs")));

    const PathPolicy policy(PathPolicy::Roots{home, QStringLiteral("parlune-test"), {media}, data,
                                              {data, home + QStringLiteral("/.local/share/Brenvoll")}});
    struct Case {
        QString input;
        Use use;
        QString landsAt; // empty: refused
    };
    const QString skill = data + QStringLiteral("/Skills/demo/SKILL.md");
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
        SCOPED_TRACE(test.input.toStdString() + " use " + std::to_string(int(test.use)));
        const PathPolicy::Resolved resolved = policy.resolve(test.input, test.use);
        if (test.landsAt.isEmpty()) {
            EXPECT_FALSE(resolved.ok());
            EXPECT_EQ(resolved.error, QStringLiteral("permission denied: ") + test.input
                                          + QStringLiteral(" is outside the folders the agent may use"));
        } else {
            EXPECT_TRUE(resolved.ok()) << resolved.error.toStdString();
            EXPECT_EQ(resolved.path, test.landsAt);
        }
    }
}
