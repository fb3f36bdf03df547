#include "skills/TriggerStore.h"

#include "platform/AppPaths.h"
#include "platform/JsonFile.h"

#include <QDir>
#include <QFileInfo>

TriggerStore &TriggerStore::shared()
{
    static TriggerStore *instance = new TriggerStore;
    return *instance;
}

TriggerStore::TriggerStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(filePath.isEmpty() ? defaultFilePath() : std::move(filePath))
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    load();
}

QString TriggerStore::defaultFilePath()
{
    return QDir(AppPaths::brenvollDir()).filePath(QStringLiteral("triggers.json"));
}

void TriggerStore::load()
{
    // A file that is not JSON is set aside by the reader itself.
    const std::optional<nlohmann::ordered_json> document = JsonFile::read(m_filePath);
    if (!document)
        return;
    QList<Trigger> loaded;
    try {
        if (!document->is_array())
            throw Trigger::DecodeError("the top level is not a list");
        for (const auto &element : *document)
            loaded.append(element.get<Trigger>());
    } catch (const std::exception &error) {
        JsonFile::setAside(m_filePath, QString::fromUtf8(error.what()));
        return;
    }
    m_triggers = std::move(loaded);
}
