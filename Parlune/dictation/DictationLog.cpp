#include "dictation/DictationLog.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateCodec.h"
#include "platform/JsonFile.h"

#include <QDir>

namespace {
std::optional<QList<DictationLog::Entry>> decodeEntries(const nlohmann::ordered_json &document)
{
    if (!document.is_array())
        return std::nullopt;
    QList<DictationLog::Entry> entries;
    for (const auto &item : document) {
        if (!item.is_object())
            return std::nullopt;
        const auto id = item.find("id");
        const auto recordedAt = item.find("recordedAt");
        const auto text = item.find("text");
        const auto duration = item.find("durationSec");
        const auto pastedInto = item.find("pastedInto");
        if (id == item.end() || !id->is_string() || recordedAt == item.end() || !recordedAt->is_number()
            || text == item.end() || !text->is_string() || duration == item.end() || !duration->is_number())
            return std::nullopt;
        if (pastedInto != item.end() && !pastedInto->is_string() && !pastedInto->is_null())
            return std::nullopt;
        const QUuid uuid = QUuid::fromString(QString::fromStdString(id->get<std::string>()));
        if (uuid.isNull())
            return std::nullopt;
        DictationLog::Entry entry{uuid, DateCodec::fromReferenceSeconds(recordedAt->get<double>()),
                                  QString::fromStdString(text->get<std::string>()), duration->get<double>(), std::nullopt};
        if (pastedInto != item.end() && pastedInto->is_string())
            entry.pastedInto = QString::fromStdString(pastedInto->get<std::string>());
        entries.append(entry);
    }
    return entries;
}
} // namespace

DictationLog::DictationLog(QString path, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_clock(clock ? clock : &Clock::system())
{
    load();
}

DictationLog &DictationLog::shared()
{
    static DictationLog *instance = new DictationLog(defaultPath());
    return *instance;
}

QString DictationLog::defaultPath()
{
    return QDir(AppPaths::parluneDir()).filePath(QStringLiteral("dictation-log.json"));
}

void DictationLog::load()
{
    const auto document = JsonFile::read(m_path);
    if (!document)
        return;
    if (auto entries = decodeEntries(*document)) {
        m_entries = std::move(*entries);
        prune();
        return;
    }
    JsonFile::setAside(m_path, QStringLiteral("not a list of dictation log entries"));
}

void DictationLog::setEntries(QList<Entry> entries)
{
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void DictationLog::append(const QString &text, double durationSec, std::optional<QString> pastedInto)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    m_entries.prepend({QUuid::createUuid(), m_clock->now(), trimmed, durationSec, std::move(pastedInto)});
    prune();
    Q_EMIT entriesChanged();
    persist();
}

void DictationLog::prune()
{
    const QDateTime cutoff = m_clock->now().addSecs(-qint64(retentionDays) * 86400);
    m_entries.removeIf([&](const Entry &entry) { return entry.recordedAt < cutoff; });
}

void DictationLog::persist() const
{
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const Entry &entry : m_entries) {
        nlohmann::ordered_json item{{"id", entry.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
                                    {"recordedAt", DateCodec::toReferenceSeconds(entry.recordedAt)},
                                    {"text", entry.text.toStdString()},
                                    {"durationSec", entry.durationSec}};
        if (entry.pastedInto)
            item["pastedInto"] = entry.pastedInto->toStdString();
        document.push_back(std::move(item));
    }
    JsonFile::write(m_path, document, JsonFile::Style::Compact);
}
