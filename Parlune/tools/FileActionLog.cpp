/*
 * Stores file changes as one JSON object per line and reads them back from the end of the file.
 * append() encodes an entry, adds it through AtomicFile and then runs the size check, which may
 * rewrite the file from a line boundary past its middle. recent() and search() share one backward
 * reader that stops once it has enough entries. Public operations take m_lock once and call the
 * Locked helpers, since a std::mutex must not be locked twice by the same thread. A line that
 * doesn't decode is skipped, so its neighbours stay readable.
 */
#include "tools/FileActionLog.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/DateCodec.h"
#include "platform/JsonFile.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>

using json = nlohmann::json;

namespace {
PARLUNE_LOGGING_CATEGORY(lcFileActionLog, "FileActionLog")

// Absent and null both mean "none"; any other type makes the line unreadable.
bool readOptional(const json &object, const char *key, std::optional<QString> *out)
{
    const auto found = object.find(key);
    // `out` isn't touched here, so the field keeps the empty optional it was constructed with.
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    *out = QString::fromStdString(found->get<std::string>());
    return true;
}
} // namespace

QString FileActionLog::Entry::toString(Kind kind)
{
    switch (kind) {
    case Kind::move:
        return QStringLiteral("move");
    case Kind::rename:
        return QStringLiteral("rename");
    case Kind::createDir:
        return QStringLiteral("createDir");
    case Kind::write:
        return QStringLiteral("write");
    }
    // Reached only by a value outside the enum. With no default case, the compiler can warn when a
    // new kind has no name here.
    return {};
}

std::optional<FileActionLog::Entry::Kind> FileActionLog::Entry::kindFromString(const QString &text)
{
    // Compares against toString(), so each name is spelled once. A new kind must join this list
    // too, or its lines will be rejected on reading.
    for (const Kind kind : {Kind::move, Kind::rename, Kind::createDir, Kind::write}) {
        if (toString(kind) == text)
            return kind;
    }
    return std::nullopt;
}

QByteArray FileActionLog::Entry::encoded() const
{
    nlohmann::ordered_json object;
    object["timestamp"] = DateCodec::toIso8601(timestamp).toStdString();
    object["kind"] = toString(kind).toStdString();
    // An absent optional leaves its key out altogether, which readOptional() reads back as none.
    if (source)
        object["source"] = source->toStdString();
    object["destination"] = destination.toStdString();
    if (taskId)
        object["taskId"] = taskId->toStdString();
    if (note)
        object["note"] = note->toStdString();
    return JsonFile::encode(object, JsonFile::Style::JsonLine);
}

std::optional<FileActionLog::Entry> FileActionLog::Entry::decode(const char *data, qsizetype size)
{
    // The last argument turns exceptions off: bad JSON gives a discarded value, which is no object
    // and so fails the next check.
    const json object = json::parse(data, data + size, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto timestamp = object.find("timestamp");
    const auto kind = object.find("kind");
    const auto destination = object.find("destination");
    if (timestamp == object.end() || !timestamp->is_string() || kind == object.end() || !kind->is_string()
        || destination == object.end() || !destination->is_string())
        return std::nullopt;
    Entry entry;
    const auto date = DateCodec::fromIso8601Strict(QString::fromStdString(timestamp->get<std::string>()));
    const auto known = kindFromString(QString::fromStdString(kind->get<std::string>()));
    if (!date || !known)
        return std::nullopt;
    entry.timestamp = *date;
    entry.kind = *known;
    entry.destination = QString::fromStdString(destination->get<std::string>());
    if (!readOptional(object, "source", &entry.source) || !readOptional(object, "taskId", &entry.taskId)
        || !readOptional(object, "note", &entry.note))
        return std::nullopt;
    return entry;
}

FileActionLog &FileActionLog::shared()
{
    // Built on first use; the language makes that safe when several threads arrive together.
    static FileActionLog log;
    return log;
}

FileActionLog::FileActionLog(QString path)
    : m_path(std::move(path))
{
    if (m_path.isEmpty())
        m_path = AppPaths::brenvollDir() + QStringLiteral("/file_actions.log.jsonl");
    QDir().mkpath(QFileInfo(m_path).absolutePath());
}

void FileActionLog::append(const Entry &entry)
{
    const std::lock_guard guard(m_lock);
    const QByteArray line = entry.encoded() + '\n';
    // A torn last line (a crash mid-write) must not swallow this entry.
    QByteArray bytes = line;
    QFile tail(m_path);
    // size() works on a closed file and is 0 for a missing one, so a new log gets no leading line
    // feed. After a torn `{"kind":"mo` the added line feed turns the fragment into a line of its
    // own, which decode() rejects.
    if (tail.size() > 0 && tail.open(QIODevice::ReadOnly) && tail.seek(tail.size() - 1) && tail.read(1) != "\n")
        bytes.prepend('\n');
    QString error;
    if (!AtomicFile::append(m_path, bytes, &error)) {
        Log::warning(lcFileActionLog(), QStringLiteral("append failed: ") + error);
        return;
    }
    // m_lock is already held, so trimIfTooLarge() would lock it a second time here.
    trimLocked();
}

void FileActionLog::trimIfTooLarge()
{
    const std::lock_guard guard(m_lock);
    trimLocked();
}

void FileActionLog::trimLocked()
{
    const QFileInfo info(m_path);
    if (!info.exists() || info.size() <= maxBytes)
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // After a read error the bytes may be incomplete, and writing them back would lose entries
    // that are still on disk.
    if (file.error() != QFileDevice::NoError)
        return;
    file.close();
    // The line feed that ends the file does not count: cutting there would keep nothing.
    const qsizetype cut = bytes.indexOf('\n', bytes.size() / 2);
    if (cut < 0 || cut == bytes.size() - 1)
        return;
    // Starting just past the line feed keeps the first remaining line whole. For "aa\nbb\ncc\n" (9
    // bytes) the search starts at 4, finds 5 and keeps "cc\n".
    if (!JsonFile::writeBytes(m_path, bytes.mid(cut + 1)))
        Log::warning(lcFileActionLog(), QStringLiteral("trim failed: ") + m_path);
}

QList<FileActionLog::Entry> FileActionLog::recent(qsizetype limit)
{
    const std::lock_guard guard(m_lock);
    return recentLocked(limit);
}

QList<FileActionLog::Entry> FileActionLog::recentLocked(qsizetype limit) const
{
    QList<Entry> found;
    if (limit <= 0)
        return found;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    // Decoded from the end until enough are found: the caller at the end of every task wants
    // the tail of a file that may hold 10 MiB.
    QByteArray copy;
    const qint64 size = file.size();
    const char *data = nullptr;
    if (size > 0) {
        // An empty range can't be mapped, hence the size check. The mapping lives as long as
        // `file`, and `copy` owns the bytes when mapping fails, so both must outlast the loop.
        if (uchar *mapped = file.map(0, size)) {
            data = reinterpret_cast<const char *>(mapped);
        } else {
            copy = file.readAll();
            data = copy.constData();
        }
    }
    const qsizetype length = data ? qsizetype(size) : 0;
    qsizetype end = length;
    while (end > 0 && found.size() < limit) {
        // For "a\nb\n" the first pass starts at 4, finds an empty piece and skips it; the next
        // ones decode "b" and then "a", after which `end` is -1 and the loop stops.
        qsizetype start = end;
        while (start > 0 && data[start - 1] != '\n')
            --start;
        if (end > start) {
            if (auto entry = Entry::decode(data + start, end - start))
                found.append(std::move(*entry));
        }
        end = start - 1;
    }
    std::reverse(found.begin(), found.end());
    return found;
}

QList<FileActionLog::Entry> FileActionLog::search(const QString &query, qsizetype limit)
{
    const std::lock_guard guard(m_lock);
    const QString needle = query.toLower();
    const auto holds = [&needle](const std::optional<QString> &text) { return text && text->toLower().contains(needle); };
    QList<Entry> matches;
    // The window is fixed and doesn't depend on `limit`, so a match older than the newest 1,000
    // readable entries isn't found.
    for (Entry &entry : recentLocked(searchWindow)) {
        // An empty query is contained in every destination, so it matches all entries in the
        // window.
        if (holds(entry.source) || entry.destination.toLower().contains(needle) || holds(entry.note))
            matches.append(std::move(entry));
    }
    if (limit <= 0)
        return {};
    // The list is oldest first, so the surplus goes from the front: with 30 matches and a limit of
    // 20, the first 10 are dropped.
    if (matches.size() > limit)
        matches.remove(0, matches.size() - limit);
    return matches;
}
