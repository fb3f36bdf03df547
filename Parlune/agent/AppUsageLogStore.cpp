#include "agent/AppUsageLogStore.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/JsonFile.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

PARLUNE_LOGGING_CATEGORY(lcAppUsageLogStore, "AppUsageLogStore")

AppUsageLogStore &AppUsageLogStore::shared()
{
    static AppUsageLogStore *instance = new AppUsageLogStore(FrontmostApplication::shared());
    return *instance;
}

AppUsageLogStore::AppUsageLogStore(FrontmostApplication &source, QString logDirectory, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? *clock : Clock::system())
{
    const QString folder =
        logDirectory.isEmpty() ? QDir(AppPaths::parluneDir()).filePath(QStringLiteral("logs")) : logDirectory;
    AppPaths::ensurePrivateDir(folder);
    m_filePath = QDir(folder).filePath(QStringLiteral("usage.jsonl"));
    record(source.frontmost(), QStringLiteral("launch"));
    connect(&source, &FrontmostApplication::activated, this,
            [this](const FrontmostApplication::App &app) { record(app, QStringLiteral("activation")); });
}

void AppUsageLogStore::record(const std::optional<FrontmostApplication::App> &app, const QString &source)
{
    if (!app)
        return;
    QByteArray line;
    try {
        const nlohmann::ordered_json object = {
            {"timestamp", (m_clock.now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z').toStdString()},
            {"bundle_id", app->bundleIdentifier.toStdString()},
            {"name", app->name.toStdString()},
            {"pid", qint32(app->pid)},
            {"source", source.toStdString()},
        };
        line = JsonFile::encode(object, JsonFile::Style::JsonLine) + '\n';
    } catch (const std::exception &) {
        return;
    }
    appendData(line);
}

void AppUsageLogStore::appendData(const QByteArray &bytes)
{
    QString error;
    if (!AtomicFile::append(m_filePath, bytes, &error))
        Log::warning(lcAppUsageLogStore(), QStringLiteral("append failed: ") + error);
}
