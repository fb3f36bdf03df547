#include "platform/UserDefaults.h"

#include "platform/AppPaths.h"
#include "platform/JsonFile.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLockFile>

PARLUNE_LOGGING_CATEGORY(lcUserDefaults, "UserDefaults")

using Json = nlohmann::ordered_json;

namespace {
// Data has no JSON form of its own: it is stored as {"$data": "<base64>"}.
constexpr const char *kDataTag = "$data";

Json toJson(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QByteArray:
        return Json{{kDataTag, value.toByteArray().toBase64().toStdString()}};
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Json out = Json::array();
        for (const QVariant &item : value.toList())
            out.push_back(toJson(item));
        return out;
    }
    case QMetaType::QVariantMap: {
        Json out = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out[it.key().toStdString()] = toJson(it.value());
        return out;
    }
    default:
        return value.toString().toStdString();
    }
}

QVariant fromJson(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return QVariant::fromValue<qint64>(value.get<qint64>());
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_array()) {
        QVariantList list;
        for (const auto &item : value)
            list.append(fromJson(item));
        return list;
    }
    if (value.is_object()) {
        if (value.size() == 1 && value.contains(kDataTag) && value[kDataTag].is_string())
            return QByteArray::fromBase64(QByteArray::fromStdString(value[kDataTag].get<std::string>()));
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
        return map;
    }
    return {};
}
} // namespace

UserDefaults::UserDefaults(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    reload();
    watch();
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults *instance = new UserDefaults(standardPath());
    return *instance;
}

QString UserDefaults::standardPath()
{
    return QDir(AppPaths::configDir()).filePath(QStringLiteral("defaults.json"));
}

void UserDefaults::reload()
{
    m_values = readFile();
}

template<typename T>
std::optional<T> UserDefaults::typed(const QString &key, int metaTypeId) const
{
    const QVariant v = m_values.value(key);
    if (v.metaType().id() != metaTypeId)
        return std::nullopt;
    return v.value<T>();
}

std::optional<QString> UserDefaults::string(const QString &key) const { return typed<QString>(key, QMetaType::QString); }
std::optional<bool> UserDefaults::boolean(const QString &key) const { return typed<bool>(key, QMetaType::Bool); }
std::optional<qint64> UserDefaults::integer(const QString &key) const { return typed<qint64>(key, QMetaType::LongLong); }
std::optional<QByteArray> UserDefaults::data(const QString &key) const { return typed<QByteArray>(key, QMetaType::QByteArray); }

std::optional<double> UserDefaults::number(const QString &key) const
{
    if (const auto n = integer(key))
        return double(*n);
    return typed<double>(key, QMetaType::Double);
}

std::optional<QVariantList> UserDefaults::array(const QString &key) const
{
    return typed<QVariantList>(key, QMetaType::QVariantList);
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString &key) const
{
    return typed<QVariantMap>(key, QMetaType::QVariantMap);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    // Normalise through the JSON form so that what is read back now equals what a restart reads.
    writeKey(key, fromJson(toJson(value)));
}

void UserDefaults::remove(const QString &key)
{
    if (!m_values.contains(key) && !readFile().contains(key))
        return;
    writeKey(key, {});
}

QVariantMap UserDefaults::readFile() const
{
    const auto document = JsonFile::read(m_path);
    if (!document)
        return {};
    if (!document->is_object()) {
        JsonFile::setAside(m_path, QStringLiteral("not a dictionary"));
        return {};
    }
    return fromJson(*document).toMap();
}

void UserDefaults::writeKey(const QString &key, const QVariant &value)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(5000);
    if (!lock.tryLock(2000))
        Log::warning(lcUserDefaults(), QStringLiteral("Brenvoll UserDefaults: %1 stays locked; writing anyway").arg(m_path));
    // What the other process wrote since our last look is kept: only this key changes.
    QVariantMap values = readFile();
    if (value.isValid())
        values.insert(key, value);
    else
        values.remove(key);
    if (!JsonFile::write(m_path, toJson(values), JsonFile::Style::PrettySorted))
        Log::warning(lcUserDefaults(), QStringLiteral("Brenvoll UserDefaults: could not write %1").arg(m_path));
    lock.unlock();
    watch();
    adopt(std::move(values), key);
    Q_EMIT changed(key);
}

void UserDefaults::adopt(QVariantMap values, const QString &skipKey)
{
    QStringList differing;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key() != skipKey && m_values.value(it.key()) != it.value())
            differing << it.key();
    }
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (it.key() != skipKey && !values.contains(it.key()))
            differing << it.key();
    }
    m_values = std::move(values);
    for (const QString &key : std::as_const(differing))
        Q_EMIT changed(key);
}

void UserDefaults::watch()
{
    // The folder is watched, not the file: an atomic write replaces the file with a new one.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (m_watcher && m_watcher->directories().contains(folder))
        return;
    if (!QFileInfo(folder).isDir())
        return;
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &UserDefaults::fileMayHaveChanged);
    }
    m_watcher->addPath(folder);
}

void UserDefaults::fileMayHaveChanged()
{
    adopt(readFile());
}
