/*
 * Holds the briefing documents in memory and mirrors them in one JSON file. The path constructor
 * calls load(), which takes the list from that file through decode(), or falls back to the older
 * text file and writes the result out through encode() and persist(). An empty m_path means memory
 * only, and load() clears it when the existing file must not be overwritten. Readers get the
 * enabled texts through enabledBriefing().
 */
#include "interview/ResumeStore.h"

#include "platform/AppPaths.h"
#include "platform/JsonFile.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <nlohmann/json.hpp>

PARLUNE_LOGGING_CATEGORY(lcResumeStore, "ResumeStore")

namespace {
using json = nlohmann::ordered_json;

std::optional<QString> stringField(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}
} // namespace

ResumeStore::ResumeStore(QList<Doc> docs, QObject *parent)
    : QObject(parent)
    , m_docs(std::move(docs))
{
}

ResumeStore::ResumeStore(QString docsPath, QString legacyResumePath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(docsPath))
{
    load(legacyResumePath);
}

ResumeStore &ResumeStore::shared()
{
    const QDir folder(AppPaths::brenvollDir());
    // Built on first use and never deleted, so the reference handed out stays valid until the
    // process exits.
    static ResumeStore *store = new ResumeStore(folder.filePath(QStringLiteral("interview-docs.json")),
                                                folder.filePath(QStringLiteral("resume.txt")));
    return *store;
}

QString ResumeStore::enabledBriefing() const
{
    QStringList parts;
    for (const Doc &doc : m_docs) {
        const QString body = doc.body.trimmed();
        // A document labelled CV with the body " abc " becomes the heading "## CV" followed by the
        // line "abc".
        if (doc.enabled && !body.isEmpty())
            parts.append(QStringLiteral("## ") + doc.label + u'\n' + body);
    }
    return parts.join(QStringLiteral("\n\n"));
}

QByteArray ResumeStore::encode(const QList<Doc> &docs)
{
    json list = json::array();
    for (const Doc &doc : docs) {
        list.push_back({
            {"id", doc.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
            {"label", doc.label.toStdString()},
            {"body", doc.body.toStdString()},
            {"enabled", doc.enabled},
        });
    }
    return JsonFile::encode(list, JsonFile::Style::Compact);
}

std::optional<QList<ResumeStore::Doc>> ResumeStore::decode(const QByteArray &bytes)
{
    // Bytes that do not parse become a null value, which the array test then rejects.
    const json document = JsonFile::parse<json>(bytes).value_or(json());
    if (!document.is_array())
        return std::nullopt;
    QList<Doc> docs;
    for (const json &item : document) {
        if (!item.is_object())
            return std::nullopt;
        const auto idText = stringField(item, "id");
        const QUuid id = idText ? QUuid::fromString(*idText) : QUuid();
        const auto label = stringField(item, "label");
        const auto body = stringField(item, "body");
        const auto enabled = item.find("enabled");
        // A missing id gives a null QUuid, and that test comes first, so idText is only
        // dereferenced when it holds a value. The length test admits the 36 characters of a UUID
        // without braces, the form encode() writes.
        if (id.isNull() || idText->size() != 36 || !label || !body || enabled == item.end() || !enabled->is_boolean())
            return std::nullopt;
        docs.append({id, *label, *body, enabled->get<bool>()});
    }
    return docs;
}

void ResumeStore::load(const QString &legacyResumePath)
{
    QFile file(m_path);
    if (file.exists() && !file.open(QIODevice::ReadOnly)) {
        // Never replaced while it cannot even be read.
        Log::warning(lcResumeStore(), QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString()));
        // With the path gone persist() returns at once; the older text can still be taken into
        // memory below.
        m_path.clear();
    } else if (file.isOpen()) {
        // An empty array also decodes, to an empty list, and ends here without a migration.
        if (auto docs = decode(file.readAll())) {
            m_docs = std::move(*docs);
            return;
        }
        file.close();
        // Kept for the user rather than replaced by the migration below.
        if (JsonFile::setAside(m_path, QStringLiteral("not a list of interview documents")).isEmpty()) {
            // An empty result counts as not set aside: clearing the path keeps persist() off the
            // file, and the list stays empty.
            m_path.clear();
            return;
        }
    }

    QFile legacy(legacyResumePath);
    if (!legacy.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(legacy.readAll());
    if (text.trimmed().isEmpty())
        return;
    // Stored as read, surrounding blanks included; enabledBriefing() trims on use.
    m_docs = {{QUuid::createUuid(), QStringLiteral("Résumé"), text, true}};
    persist();
    Log::line(lcResumeStore(), QStringLiteral("migrated legacy resume.txt into docs vault"));
}

void ResumeStore::persist()
{
    if (m_path.isEmpty())
        return;
    if (!JsonFile::writeBytes(m_path, encode(m_docs)))
        Log::warning(lcResumeStore(), QStringLiteral("docs vault persist failed: %1").arg(QStringLiteral("cannot write ") + m_path));
}
