#include "dictation/ClipboardHistory.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateCodec.h"
#include "platform/JsonFile.h"

#include <QDir>

namespace {
std::optional<QList<ClipboardEntry>> decodeClips(const nlohmann::ordered_json &document)
{
    if (!document.is_array())
        return std::nullopt;
    QList<ClipboardEntry> entries;
    for (const auto &item : document) {
        if (!item.is_object())
            return std::nullopt;
        const auto id = item.find("id");
        const auto text = item.find("text");
        const auto source = item.find("source");
        const auto timestamp = item.find("timestamp");
        if (id == item.end() || !id->is_string() || text == item.end() || !text->is_string() || source == item.end()
            || !source->is_string() || timestamp == item.end() || !timestamp->is_string())
            return std::nullopt;
        const QUuid uuid = QUuid::fromString(QString::fromStdString(id->get<std::string>()));
        const auto date = DateCodec::fromIso8601(QString::fromStdString(timestamp->get<std::string>()));
        if (uuid.isNull() || !date)
            return std::nullopt;
        entries.append({uuid, QString::fromStdString(text->get<std::string>()),
                        QString::fromStdString(source->get<std::string>()), *date});
    }
    return entries;
}
} // namespace

ClipboardHistory::ClipboardHistory(QString path, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_clock(clock ? clock : &Clock::system())
{
    load();
}

ClipboardHistory &ClipboardHistory::shared()
{
    static ClipboardHistory *instance = new ClipboardHistory(defaultPath());
    return *instance;
}

QString ClipboardHistory::defaultPath()
{
    return QDir(AppPaths::parluneDir()).filePath(QStringLiteral("clipboard-history.json"));
}

void ClipboardHistory::load()
{
    const auto document = JsonFile::read(m_path);
    if (!document)
        return;
    if (auto entries = decodeClips(*document)) {
        m_entries = std::move(*entries);
        return;
    }
    // Kept aside rather than overwritten by the next record.
    JsonFile::setAside(m_path, QStringLiteral("not a list of clipboard entries"));
}

void ClipboardHistory::setEntries(QList<ClipboardEntry> entries)
{
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void ClipboardHistory::record(const QString &text, const QString &source)
{
    if (text.isEmpty())
        return;
    const QDateTime now = m_clock->now();
    if (!m_entries.isEmpty() && m_entries.first().text == text && m_entries.first().source == source) {
        m_entries.first().timestamp = now;
    } else {
        m_entries.prepend({QUuid::createUuid(), text, source, now});
        while (m_entries.size() > limit)
            m_entries.removeLast();
    }
    Q_EMIT entriesChanged();
    persist();
}

void ClipboardHistory::persist() const
{
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const ClipboardEntry &entry : m_entries) {
        document.push_back({{"id", entry.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
                            {"source", entry.source.toStdString()},
                            {"text", entry.text.toStdString()},
                            {"timestamp", DateCodec::toIso8601(entry.timestamp).toStdString()}});
    }
    JsonFile::write(m_path, document, JsonFile::Style::PrettySorted);
}
