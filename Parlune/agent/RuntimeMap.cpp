/*
 * Renders a Markdown list of storage paths and keeps the copy on disk in step with it. The
 * writeIfChanged without arguments collects the live folders through currentLocations and passes
 * them to the overload that renders, compares and writes. Because the text depends on nothing but
 * the given locations, an unchanged setup gives identical text and causes no write.
 */
#include "agent/RuntimeMap.h"

#include "agent/MemoryStore.h"
#include "agent/MessageLogStore.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/TextFile.h"
#include "skills/SkillLoader.h"

#include <QDir>

PARLUNE_LOGGING_CATEGORY(lcRuntimeMap, "RuntimeMap")

namespace RuntimeMap {

namespace {
QString quoted(const QString &path)
{
    // cleanPath drops doubled and trailing slashes, so "/a//b/" is shown as `/a/b`.
    return u'`' + QDir::cleanPath(path) + u'`';
}
} // namespace

QUrl fileUrl()
{
    return QUrl::fromLocalFile(QDir(AppPaths::parluneDir()).filePath(QStringLiteral("RuntimeMap.md")));
}

Locations currentLocations()
{
    // Filled by position: the order must follow the fields of Locations, since three strings in
    // the wrong order would still compile.
    return Locations{
        MemoryStore::shared().baseDirectory().toLocalFile(),
        SkillLoader::shared().skillsRootUrl().toLocalFile(),
        MessageLogStore::shared().logDirectory(),
    };
}

QString render(const Locations &locations)
{
    const QDir memory(locations.memoryBase);
    const QDir logs(locations.logDirectory);
    // Each entry becomes one line and an empty QString a blank one. The per-day log line sets its
    // own backticks because the file name pattern has to stand inside them, after the folder.
    // Adding a time or a counter here would make each comparison in writeIfChanged fail.
    const QStringList lines{
        QStringLiteral("# Parlune Runtime Map"),
        QString(),
        QStringLiteral("Every path Lune Agent might need to know about. Read this file when the"),
        QStringLiteral("user asks where Parlune stores something."),
        QString(),
        QStringLiteral("## Memory + identity"),
        QStringLiteral("- Durable memory: ") + quoted(memory.filePath(QStringLiteral("memory.md"))),
        QStringLiteral("- Agent personality (editable): ") + quoted(memory.filePath(QStringLiteral("SOUL.md"))),
        QStringLiteral("- Memory archive (previous versions): ") + quoted(memory.filePath(QStringLiteral("memory/archive"))),
        QString(),
        QStringLiteral("## Skills"),
        QStringLiteral("- Skills directory (each subfolder is a skill): ") + quoted(locations.skillsRoot),
        QStringLiteral("- To inspect a skill, read `<skill-folder>/SKILL.md`."),
        QString(),
        QStringLiteral("## Conversation logs"),
        QStringLiteral("- Per-day messages: `") + QDir::cleanPath(locations.logDirectory)
            + QStringLiteral("/messages-YYYY-MM-DD.jsonl`"),
        QStringLiteral("- Review comments (user-flagged issues for the agent to fix): ")
            + quoted(logs.filePath(QStringLiteral("agent-review-comments.md"))),
        QString(),
        QStringLiteral("## Updated"),
        QStringLiteral("- This file is regenerated every launch from `RuntimeMap`. If something is missing here, the "
                       "code path that owns it didn't register a path."),
    };
    return lines.join(u'\n');
}

bool writeIfChanged(const QString &path, const Locations &locations)
{
    const QString text = render(locations);
    // A file that cannot be read counts as empty, which never equals the rendered text, so a
    // missing map is written.
    if (TextFile::readUtf8(path).value_or(QString()) == text)
        return false;
    QString error;
    // A failed write returns false just like an unchanged file; the warning is what tells them
    // apart.
    if (!TextFile::writeUtf8(path, text, &error)) {
        Log::warning(lcRuntimeMap(), QStringLiteral("RuntimeMap.md write failed: ") + error);
        return false;
    }
    Log::line(lcRuntimeMap(), QStringLiteral("RuntimeMap.md written"));
    return true;
}

bool writeIfChanged()
{
    return writeIfChanged(fileUrl().toLocalFile(), currentLocations());
}

} // namespace RuntimeMap
