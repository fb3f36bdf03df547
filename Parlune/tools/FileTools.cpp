#include "tools/FileTools.h"

#include "platform/DateCodec.h"
#include "tools/FileActionLog.h"
#include "tools/FileMover.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

using json = nlohmann::json;
using Use = PathPolicy::Use;
using Entry = FileActionLog::Entry;

namespace {
// A field counts only as a JSON string.
std::optional<QString> stringField(const json &input, const char *key)
{
    const auto found = input.find(key);
    if (found == input.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

QString describe(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Name split at its last dot; a leading dot or a trailing one is no extension.
QPair<QString, QString> stemAndExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

bool existsNoFollow(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isDirectory(const QString &path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct Listed {
    QString name;
    bool isDir = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
};

// The visible entries of a folder, as the folder lists them; the error on failure. Entries are
// judged themselves (lstat): a symlink is listed and moved as the link it is.
std::optional<QList<Listed>> listVisible(const QString &folder, QString *error)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        *error = describe(errno);
        return std::nullopt;
    }
    QList<Listed> entries;
    const int fd = ::dirfd(dir);
    while (const dirent *raw = ::readdir(dir)) {
        const QString name = QFile::decodeName(raw->d_name);
        if (name.startsWith(QLatin1Char('.')))
            continue;
        Listed entry{name, false, std::nullopt, std::nullopt};
        struct stat info{};
        if (::fstatat(fd, raw->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isDir = S_ISDIR(info.st_mode);
            entry.size = qint64(info.st_size);
            entry.modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, QTimeZone::utc());
        }
        entries.append(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

// mkdir -p with the error of the step that failed; an existing folder is success.
std::optional<QString> makePath(const QString &path)
{
    if (isDirectory(path))
        return std::nullopt;
    const QString parent = parentOf(path);
    if (parent != path)
        if (auto failed = makePath(parent))
            return failed;
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0 || (errno == EEXIST && isDirectory(path)))
        return std::nullopt;
    return describe(errno);
}

QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}
} // namespace

FileTools &FileTools::shared()
{
    static FileTools tools;
    return tools;
}

FileTools::FileTools()
    : FileTools(Services{})
{
}

FileTools::FileTools(Services services)
    : m_services(std::move(services))
    , m_policy(m_services.policy ? *m_services.policy : PathPolicy())
{
}

FileActionLog &FileTools::log() const
{
    return m_services.log ? *m_services.log : FileActionLog::shared();
}

std::optional<QString> FileTools::moveItem(const QString &source, const QString &destination) const
{
    if (m_services.beforeMove)
        m_services.beforeMove(destination);
    return FileMover::move(source, destination);
}

const QList<QPair<QString, QSet<QString>>> &FileTools::autoSchemeRules()
{
    static const QList<QPair<QString, QSet<QString>>> rules = [] {
        const auto row = [](const char *folder, const char *extensions) {
            const QStringList list = QString::fromLatin1(extensions).split(QLatin1Char(' '));
            return QPair<QString, QSet<QString>>(QString::fromLatin1(folder), QSet<QString>(list.begin(), list.end()));
        };
        return QList<QPair<QString, QSet<QString>>>{
            row("Videos", "mp4 mov m4v avi mkv webm flv wmv mpg mpeg"),
            row("Audio", "mp3 wav m4a flac aac ogg opus aiff wma"),
            row("Images", "jpg jpeg png gif heic heif webp tiff tif bmp svg raw arw cr2 nef dng"),
            row("Documents", "pdf doc docx rtf txt md pages odt tex"),
            row("Spreadsheets", "xls xlsx csv tsv numbers ods"),
            row("Presentations", "ppt pptx key odp"),
            row("Archives", "zip tar gz bz2 7z rar dmg iso xz"),
            row("Code", "swift js ts tsx jsx py rb go rs c cpp h hpp cs java kt sh html css json yaml yml xml sql"),
            row("Installers", "pkg app"),
        };
    }();
    return rules;
}

QString FileTools::categoryFolder(const QString &extension, const QString &scheme)
{
    if (scheme == QLatin1String("by_extension"))
        return extension.isEmpty() ? QStringLiteral("No Extension") : extension.toUpper();
    for (const auto &[folder, extensions] : autoSchemeRules()) {
        if (extensions.contains(extension))
            return folder;
    }
    return QStringLiteral("Misc");
}

QString FileTools::byteFormat(qint64 bytes)
{
    const double k = double(bytes) / 1024.0;
    char text[64];
    if (k < 1)
        return QString::number(bytes) + QLatin1Char('B');
    if (k < 1024)
        std::snprintf(text, sizeof text, "%.0fKB", k);
    else if (k / 1024 < 1024)
        std::snprintf(text, sizeof text, "%.1fMB", k / 1024);
    else
        std::snprintf(text, sizeof text, "%.2fGB", k / 1024 / 1024);
    return QString::fromLatin1(text);
}

QString FileTools::uniqueDestination(const QString &path)
{
    const QString folder = parentOf(path);
    const auto [stem, extension] = stemAndExtension(fileName(path));
    for (qint64 n = 1;; ++n) {
        QString name = stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString candidate = joined(folder, name);
        if (!existsNoFollow(candidate))
            return candidate;
    }
}

FileTools::PathArgument FileTools::pathArgument(const json &input, const char *key, PathPolicy::Use use, const QString &missing,
                                               const QString &failure) const
{
    const auto text = stringField(input, key);
    if (!text)
        return {{}, {}, missing};
    const PathPolicy::Resolved resolved = m_policy.resolve(*text, use);
    if (!resolved.ok())
        return {*text, {}, failure + resolved.error};
    return {*text, resolved.path, {}};
}

QString FileTools::listDir(const json &input) const
{
    const PathArgument resolved = pathArgument(input, "path", Use::read, QStringLiteral("missing 'path'"), QStringLiteral("list_dir failed: "));
    if (!resolved.answer.isEmpty())
        return resolved.answer;
    QString error;
    auto entries = listVisible(resolved.path, &error);
    if (!entries)
        return QStringLiteral("list_dir failed: ") + error;

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries->begin(), entries->end(),
                     [&collator](const Listed &a, const Listed &b) { return collator.compare(a.name, b.name) < 0; });

    QStringList lines{QStringLiteral("path: ") + m_policy.expand(resolved.text) + QStringLiteral(" (") + QString::number(entries->size())
                      + QStringLiteral(" entries)")};
    for (qsizetype i = 0; i < std::min<qsizetype>(entries->size(), listLimit); ++i) {
        const Listed &entry = entries->at(i);
        lines.append(QStringLiteral("  ") + entry.name + QLatin1Char(' ')
                     + (entry.isDir ? QStringLiteral("dir") : QStringLiteral("file")) + QLatin1Char(' ')
                     + (entry.size ? byteFormat(*entry.size) : QString()) + QLatin1Char(' ')
                     + (entry.modified ? DateCodec::toIso8601(*entry.modified) : QString()));
    }
    if (entries->size() > listLimit)
        lines.append(QStringLiteral("  ... ") + QString::number(entries->size() - listLimit)
                     + QStringLiteral(" more entries truncated"));
    return lines.join(QLatin1Char('\n'));
}

QString FileTools::moveFile(const json &input, const std::optional<QString> &taskId) const
{
    const auto sourceText = stringField(input, "source");
    const auto destinationText = stringField(input, "destination");
    if (!sourceText || !destinationText)
        return QStringLiteral("missing source/destination");
    const PathPolicy::Resolved source = m_policy.resolve(*sourceText, Use::move);
    if (!source.ok())
        return QStringLiteral("move failed: ") + source.error;
    const PathPolicy::Resolved target = m_policy.resolve(*destinationText, Use::change);
    if (!target.ok())
        return QStringLiteral("move failed: ") + target.error;

    QString destination = target.path;
    if (isDirectory(destination))
        destination = joined(destination, fileName(source.path));
    if (existsNoFollow(destination))
        destination = uniqueDestination(destination);
    if (auto failed = makePath(parentOf(destination)))
        return QStringLiteral("move failed: ") + *failed;
    if (auto failed = moveItem(source.path, destination))
        return QStringLiteral("move failed: ") + *failed;

    log().append(Entry{QDateTime::currentDateTimeUtc(), Entry::Kind::move, source.path, destination, taskId,
                       stringField(input, "reason")});
    return QStringLiteral("moved: ") + source.path + QStringLiteral(" \u2192 ") + destination;
}

QString FileTools::createDir(const json &input, const std::optional<QString> &taskId) const
{
    const PathArgument resolved = pathArgument(input, "path", Use::change, QStringLiteral("missing path"), QStringLiteral("create_dir failed: "));
    if (!resolved.answer.isEmpty())
        return resolved.answer;
    if (auto failed = makePath(resolved.path))
        return QStringLiteral("create_dir failed: ") + *failed;
    log().append(Entry{QDateTime::currentDateTimeUtc(), Entry::Kind::createDir, std::nullopt, resolved.path, taskId, std::nullopt});
    return QStringLiteral("created: ") + resolved.path;
}

QString FileTools::organiseFiles(const json &input, const std::optional<QString> &taskId) const
{
    const auto sourceText = stringField(input, "source_path");
    if (!sourceText)
        return QStringLiteral("missing source_path");
    const QString scheme = stringField(input, "scheme").value_or(QStringLiteral("auto"));
    const PathPolicy::Resolved resolved = m_policy.resolve(*sourceText, Use::change);
    if (!resolved.ok())
        return QStringLiteral("couldn't read ") + *sourceText + QStringLiteral(": ") + resolved.error;
    const QString folder = resolved.path;
    if (!isDirectory(folder))
        return QStringLiteral("source_path is not a directory: ") + folder;
    QString error;
    const auto entries = listVisible(folder, &error);
    if (!entries)
        return QStringLiteral("couldn't read ") + folder + QStringLiteral(": ") + error;

    QSet<QString> prepared;
    QList<QPair<QString, int>> counts; // in order of first use, for a stable summary
    int skipped = 0;
    QList<QPair<QString, QString>> failures;
    for (const Listed &entry : *entries) {
        if (entry.isDir) {
            ++skipped;
            continue;
        }
        const QString category = categoryFolder(stemAndExtension(entry.name).second.toLower(), scheme);
        const QString categoryPath = joined(folder, category);
        if (!prepared.contains(category)) {
            std::optional<QString> failed = makePath(categoryPath);
            // An existing category folder may be a symlink out of the allowed folders.
            if (!failed && !m_policy.allows(categoryPath, Use::change))
                failed = PathPolicy::refusal(categoryPath);
            if (failed) {
                failures.append({entry.name, QStringLiteral("create folder failed: ") + *failed});
                continue;
            }
            prepared.insert(category);
            log().append(Entry{QDateTime::currentDateTimeUtc(), Entry::Kind::createDir, std::nullopt, categoryPath, taskId,
                               QStringLiteral("organise_files scheme=") + scheme});
        }
        const QString source = joined(folder, entry.name);
        QString destination = joined(categoryPath, entry.name);
        if (existsNoFollow(destination))
            destination = uniqueDestination(destination);
        if (auto failed = moveItem(source, destination)) {
            failures.append({entry.name, *failed});
            continue;
        }
        auto counted = std::find_if(counts.begin(), counts.end(), [&](const auto &pair) { return pair.first == category; });
        if (counted == counts.end())
            counts.append({category, 1});
        else
            ++counted->second;
        log().append(Entry{QDateTime::currentDateTimeUtc(), Entry::Kind::move, source, destination, taskId,
                           QStringLiteral("organise_files ") + category});
    }

    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    int moved = 0;
    for (const auto &pair : counts)
        moved += pair.second;
    QString result = QStringLiteral("Moved ") + QString::number(moved) + QStringLiteral(" file") + plural(moved)
        + QStringLiteral(" into ") + QString::number(counts.size()) + QStringLiteral(" folder") + plural(counts.size())
        + QStringLiteral(" in ") + fileName(folder) + QStringLiteral(":\n");
    QStringList countLines;
    for (const auto &[category, count] : counts)
        countLines.append(QStringLiteral("  ") + category + QStringLiteral(": ") + QString::number(count));
    result += countLines.join(QLatin1Char('\n'));
    if (skipped > 0)
        result += QStringLiteral("\nSkipped ") + QString::number(skipped) + QStringLiteral(" existing subfolder") + plural(skipped)
            + QLatin1Char('.');
    if (!failures.isEmpty()) {
        result += QStringLiteral("\nFailed ") + QString::number(failures.size()) + QStringLiteral(" file")
            + plural(failures.size()) + QStringLiteral(":\n");
        QStringList failureLines;
        for (qsizetype i = 0; i < std::min<qsizetype>(failures.size(), 5); ++i)
            failureLines.append(QStringLiteral("  ") + failures[i].first + QStringLiteral(": ") + failures[i].second);
        result += failureLines.join(QLatin1Char('\n'));
        if (failures.size() > 5)
            result += QStringLiteral("\n  \u2026and ") + QString::number(failures.size() - 5) + QStringLiteral(" more.");
    }
    return result;
}

std::optional<QString> FileTools::decodeText(QByteArray bytes, bool cut)
{
    const auto startsWith = [&bytes](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < qsizetype(mark.size()))
            return false;
        qsizetype i = 0;
        for (const unsigned char byte : mark) {
            if (static_cast<unsigned char>(bytes[i++]) != byte)
                return false;
        }
        return true;
    };
    const bool utf8Mark = startsWith({0xEF, 0xBB, 0xBF});
    if (!utf8Mark && (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF}))) {
        const bool little = static_cast<unsigned char>(bytes[0]) == 0xFF;
        if (bytes.size() % 2)
            bytes.chop(1);
        QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        QString text = decoder.decode(bytes.mid(2));
        if (cut && !text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
        return text;
    }
    if (bytes.contains('\0'))
        return std::nullopt;
    if (cut) {
        // The limit may fall inside a character: drop its first 1-3 bytes.
        for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((byte & 0xC0) == 0x80)
                continue; // a continuation byte: the lead is further back
            const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (length > back)
                bytes.chop(back);
            break;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QString FileTools::readTextFile(const json &input) const
{
    const PathArgument resolved =
        pathArgument(input, "path", Use::read, QStringLiteral("missing path"), QStringLiteral("read_text_file failed: "));
    if (!resolved.answer.isEmpty())
        return resolved.answer;
    QFile file(resolved.path);
    if (isDirectory(resolved.path))
        return QStringLiteral("read_text_file failed: ") + describe(EISDIR);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("read_text_file failed: ") + file.errorString();
    // One byte past the limit tells whether the file was cut.
    QByteArray bytes = file.read(readLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("read_text_file failed: ") + file.errorString();
    const bool cut = bytes.size() > readLimit;
    if (cut)
        bytes.truncate(readLimit);
    const auto text = decodeText(std::move(bytes), cut);
    if (!text)
        return QStringLiteral("read_text_file failed: not a text file (binary data)");
    return *text;
}

QString FileTools::recallFileActions(const json &input) const
{
    const QString query = stringField(input, "query").value_or(QString());
    QList<Entry> entries = query.isEmpty() ? log().recent(recallLimit) : log().search(query, recallLimit);
    if (entries.isEmpty())
        return QStringLiteral("no matching file actions");
    QStringList lines;
    // Newest first, as the tool's description promises.
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        QString line = DateCodec::toIso8601(entry->timestamp) + QLatin1Char(' ') + Entry::toString(entry->kind) + QLatin1Char(' ')
            + entry->source.value_or(QStringLiteral("\u2014")) + QStringLiteral(" \u2192 ") + entry->destination;
        if (entry->note)
            line += QStringLiteral(" \u2014 ") + *entry->note;
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}
