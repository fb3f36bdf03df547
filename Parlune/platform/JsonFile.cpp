#include "platform/JsonFile.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcJsonFile, "JsonFile")

namespace JsonFile {

namespace {
// Recursively sorts object keys; ordered_json keeps insertion order otherwise.
nlohmann::ordered_json sorted(const nlohmann::ordered_json &value)
{
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (auto it = value.begin(); it != value.end(); ++it)
            keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (const auto &key : keys)
            out[key] = sorted(value.at(key));
        return out;
    }
    if (value.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto &item : value)
            out.push_back(sorted(item));
        return out;
    }
    return value;
}
} // namespace

QByteArray encode(const nlohmann::ordered_json &document, Style style)
{
    switch (style) {
    case Style::PrettySorted:
        return QByteArray::fromStdString(sorted(document).dump(2));
    case Style::Compact:
        break;
    case Style::JsonLine:
        // Compact JSON has a slash only inside strings, so every one of them is escaped here.
        return QByteArray::fromStdString(sorted(document).dump()).replace("/", "\\/");
    }
    return QByteArray::fromStdString(document.dump());
}

std::optional<nlohmann::ordered_json> read(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        Log::warning(lcJsonFile(), QStringLiteral("Brenvoll JsonFile: cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    try {
        return BoundedJson::parse<nlohmann::ordered_json>(bytes.constData(), bytes.constData() + bytes.size(), maxDepth);
    } catch (const BoundedJson::Error &error) {
        setAside(path, error.byte ? QStringLiteral("not valid JSON") : QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

QString setAside(const QString &path, const QString &reason)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFile::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target)) {
        Log::warning(lcJsonFile(), QStringLiteral("Brenvoll JsonFile: %1 (%2) could not be set aside").arg(path, reason));
        return {};
    }
    Log::warning(lcJsonFile(), QStringLiteral("Brenvoll JsonFile: %1 (%2) set aside as %3").arg(path, reason, target));
    return target;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    return AtomicFile::replace(path, bytes);
}

bool write(const QString &path, const nlohmann::ordered_json &document, Style style)
{
    return writeBytes(path, encode(document, style));
}

} // namespace JsonFile
