#include "agent/RuntimeMap.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

TEST(RuntimeMap, RendersEveryPath)
{
    const RuntimeMap::Locations where{QStringLiteral("/h/.local/share/Parlune"), QStringLiteral("/h/.local/share/Parlune/Skills"),
                                      QStringLiteral("/h/.local/share/Parlune/logs/")};
    EXPECT_EQ(RuntimeMap::render(where),
              QStringLiteral("# Parlune Runtime Map\n"
                             "\n"
                             "Every path Lune Agent might need to know about. Read this file when the\n"
                             "user asks where Parlune stores something.\n"
                             "\n"
                             "## Memory + identity\n"
                             "- Durable memory: `/h/.local/share/Parlune/memory.md`\n"
                             "- Agent personality (editable): `/h/.local/share/Parlune/SOUL.md`\n"
                             "- Memory archive (previous versions): `/h/.local/share/Parlune/memory/archive`\n"
                             "\n"
                             "## Skills\n"
                             "- Skills directory (each subfolder is a skill): `/h/.local/share/Parlune/Skills`\n"
                             "- To inspect a skill, read `<skill-folder>/SKILL.md`.\n"
                             "\n"
                             "## Conversation logs\n"
                             "- Per-day messages: `/h/.local/share/Parlune/logs/messages-YYYY-MM-DD.jsonl`\n"
                             "- Review comments (user-flagged issues for the agent to fix): "
                             "`/h/.local/share/Parlune/logs/agent-review-comments.md`\n"
                             "\n"
                             "## Updated\n"
                             "- This file is regenerated every launch from `RuntimeMap`. If something is missing here, "
                             "the code path that owns it didn't register a path."));
}

TEST(RuntimeMap, WritesOnlyWhenTheTextChanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("RuntimeMap.md"));
    RuntimeMap::Locations where{dir.path(), dir.filePath(QStringLiteral("Skills")), dir.filePath(QStringLiteral("logs"))};
    {
        LogCapture log;
        EXPECT_TRUE(RuntimeMap::writeIfChanged(path, where));
        EXPECT_TRUE(log.contains(QStringLiteral("RuntimeMap.md written")));
    }
    EXPECT_EQ(readBytes(path), RuntimeMap::render(where).toUtf8());

    // A second launch with the same folders: the file stays as it is, modification time included.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    {
        LogCapture log;
        EXPECT_FALSE(RuntimeMap::writeIfChanged(path, where));
        EXPECT_TRUE(log.startingWith(QStringLiteral("RuntimeMap.md")).isEmpty());
    }
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());

    for (const QByteArray &replaced : {QByteArray("my own notes"), QByteArray("\xff\xfe not text")}) {
        writeBytes(path, replaced);
        EXPECT_TRUE(RuntimeMap::writeIfChanged(path, where));
        EXPECT_EQ(readBytes(path), RuntimeMap::render(where).toUtf8());
    }

    where.logDirectory = dir.filePath(QStringLiteral("elsewhere"));
    EXPECT_TRUE(RuntimeMap::writeIfChanged(path, where));
    EXPECT_TRUE(readBytes(path).contains(dir.filePath(QStringLiteral("elsewhere/agent-review-comments.md")).toUtf8()));
}

TEST(RuntimeMap, TheApplicationsMapNamesTheSharedStores)
{
    RuntimeMap::writeIfChanged();
    const QByteArray text = readBytes(RuntimeMap::fileUrl().toLocalFile());
    const QByteArray support = qgetenv("XDG_DATA_HOME");
    EXPECT_TRUE(text.contains("- Durable memory: `" + support + "/Parlune/memory.md`")) << text.toStdString();
    EXPECT_TRUE(text.contains("`" + support + "/Parlune/Skills`"));
    EXPECT_TRUE(text.contains("`" + support + "/Parlune/logs/messages-YYYY-MM-DD.jsonl`"));
    EXPECT_FALSE(RuntimeMap::writeIfChanged());
}
