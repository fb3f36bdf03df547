/*
 * Carries out file requests that arrive as JSON (list, move, create a folder, sort files into
 * folders, read text, recall past actions) and answers in plain text, errors included. A path is
 * first resolved and judged by m_policy, then opened beneath its resolved root, so later steps
 * work on descriptors instead of looking the name up again. pathArgument() and openJudged() are
 * the shared front half of that route. Moves run through moveItem() and are logged only after they
 * succeed, and recallFileActions() reads the same log back.
 */
#include "tools/FileTools.h"

#include "platform/DateCodec.h"
#include "tools/BeneathPath.h"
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
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using json = nlohmann::json;
using Use = PathPolicy::Use;
using Entry = FileActionLog::Entry;

namespace {
// A field counts only as a JSON string.
std::optional<QString> stringField(const json &input, const char *key)
{
    // find() on a JSON value that isn't an object gives end(), so such input reads as a missing
    // field.
    const auto found = input.find(key);
    if (found == input.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

QString fileErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

QString joined(const QString &folder, const QString &name)
{
    // The root already ends in a slash: "/" and "a" give "/a", not "//a".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString fileName(const QString &path)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a". Both "/a" and a bare name give "/", so this is meant for absolute paths.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Name split at its last dot; a leading dot or a trailing one is no extension.
QPair<QString, QString> stemAndExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" splits into "a.tar" and "gz", while ".profile" and "notes." stay whole with an
    // empty extension.
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

bool existsIn(int folder, const QString &name)
{
    struct stat info{};
    // Looks at the entry itself, so a dangling symlink counts as taken. Any error reads as free;
    // the exclusive move that follows still refuses a name that exists.
    return ::fstatat(folder, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The first free "<stem> (n).<ext>" beside a taken name in an open folder.
QString uniqueName(int folder, const QString &name)
{
    // "report.pdf" gives "report (1).pdf", then "report (2).pdf". The number goes before the
    // extension so the file keeps its type. The name is only free at this moment: if it is taken
    // before the move, the move fails and nothing is overwritten.
    const auto [stem, extension] = stemAndExtension(name);
    for (qint64 n = 1;; ++n) {
        QString candidate = stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
        if (!existsIn(folder, candidate))
            return candidate;
    }
}

// `size` and `modified` stay empty when the entry couldn't be examined; `isDir` is then false, so
// it is treated as a file.
struct Listed {
    QString name;
    bool isDir = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
};

// The visible entries of an open folder, as the folder lists them; the error on failure.
// Entries are judged themselves (lstat): a symlink is listed and moved as the link it is.
std::optional<QList<Listed>> listVisible(int folder, QString *error)
{
    // closedir() will close this duplicate, while the caller goes on using `folder` itself.
    const int copy = ::dup(folder);
    DIR *dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir) {
        *error = fileErrorText(errno);
        if (copy >= 0)
            ::close(copy);
        return std::nullopt;
    }
    QList<Listed> entries;
    while (const dirent *raw = ::readdir(dir)) {
        const QString name = QFile::decodeName(raw->d_name);
        // Drops hidden entries, and "." and ".." with them.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        Listed entry{name, false, std::nullopt, std::nullopt};
        struct stat info{};
        // An entry that vanished since readdir() is still listed, only without its details.
        if (::fstatat(folder, raw->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isDir = S_ISDIR(info.st_mode);
            // A folder's own size is its index block, not what it holds: no size is shown.
            if (!entry.isDir)
                entry.size = qint64(info.st_size);
            // Whole seconds in UTC; the fraction of a second is dropped.
            entry.modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, QTimeZone::utc());
        }
        entries.append(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

QString plural(qsizetype count)
{
    // Zero takes the plural as well: "0 files".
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

// The policy is taken from m_services because the parameter has been moved from by then. Members
// are initialised in the order they are declared, so m_services must be declared before m_policy.
FileTools::FileTools(Services services)
    : m_services(std::move(services))
    , m_policy(m_services.policy ? *m_services.policy : PathPolicy())
{
}

FileActionLog &FileTools::log() const
{
    return m_services.log ? *m_services.log : FileActionLog::shared();
}

std::optional<QString> FileTools::moveItem(int fromFolder, const QString &from, int toFolder, const QString &to,
                                           const QString &destination) const
{
    // The hook runs after the policy checks and right before the move. The full `destination` path
    // is passed only to the hook; the move itself uses the descriptors and names.
    if (m_services.beforeMove)
        m_services.beforeMove(destination);
    return FileMover::move(fromFolder, from, toFolder, to);
}

// Built once on first use. Extensions are in lower case without a dot, so look-ups must be in
// lower case too. The first row holding an extension wins.
const QList<QPair<QString, QSet<QString>>> &FileTools::autoSchemeRules()
{
    static const QList<QPair<QString, QSet<QString>>> rules = [] {
        const auto row = [](const char *folder, const char *extensions) {
            // Split at every single space: a doubled space would add an empty extension, and files
            // without one would then fall into that row.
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

// Expects a lower-case extension without its dot. "by_extension" turns "pdf" into "PDF"; any other
// scheme text, known or not, uses the table.
QString FileTools::categoryFolder(const QString &extension, const QString &scheme)
{
    if (scheme == QLatin1String("by_extension"))
        return extension.isEmpty() ? QStringLiteral("No Extension") : extension.toUpper();
    for (const auto &[folder, extensions] : autoSchemeRules()) {
        if (extensions.contains(extension))
            return folder;
    }
    // Also where a file without an extension ends up under the table.
    return QStringLiteral("Misc");
}

QString FileTools::byteFormat(qint64 bytes)
{
    // Units are steps of 1024. 1023 gives "1023B", 1536 gives "2KB" and 5,242,880 gives "5.0MB".
    // The unit is chosen before rounding, so 1,048,575 shows as "1024KB".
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

// The path form of uniqueName(). It starts at (1) without asking whether `path` itself is free:
// "/a/b.txt" gives "/a/b (1).txt" at the earliest.
QString FileTools::uniqueDestination(const QString &path)
{
    const QString folder = parentOf(path);
    const auto [stem, extension] = stemAndExtension(fileName(path));
    for (qint64 n = 1;; ++n) {
        QString name = stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        const QString candidate = joined(folder, name);
        if (!existsIn(AT_FDCWD, candidate))
            return candidate;
    }
}

// A non-empty `answer` is the finished error text, and callers return it as it is. Only with an
// empty `answer` may `resolved` be used. A field of the wrong type is answered like a missing one.
FileTools::PathArgument FileTools::pathArgument(const json &input, const char *key, PathPolicy::Use use, const QString &missing,
                                               const QString &failure, const QStringList &namedByUser) const
{
    const auto text = stringField(input, key);
    if (!text)
        return {{}, {}, missing};
    PathPolicy::Resolved resolved = m_policy.resolve(*text, use, namedByUser);
    if (!resolved.ok())
        return {*text, {}, failure + resolved.error};
    return {*text, std::move(resolved), {}};
}

// Opens the root first and then the relative path from it. If either step fails, the result is
// invalid and `error` holds the reason for the caller's message.
FileDescriptor FileTools::openJudged(const PathPolicy::Resolved &resolved, const QString &relative, int flags, int *error)
{
    const FileDescriptor root = BeneathPath::openRoot(resolved.root, error);
    if (!root.valid())
        return {};
    return BeneathPath::open(root.get(), relative, flags, error);
}

QString FileTools::listDir(const json &input, const QStringList &namedByUser) const
{
    const PathArgument argument =
        pathArgument(input, "path", Use::read, QStringLiteral("missing 'path'"), QStringLiteral("list_dir failed: "), namedByUser);
    if (!argument.answer.isEmpty())
        return argument.answer;
    int failure = 0;
    // O_DIRECTORY makes opening a plain file fail, so the listing below always has a folder.
    const FileDescriptor folder = openJudged(argument.resolved, argument.resolved.relative, O_RDONLY | O_DIRECTORY, &failure);
    if (!folder.valid())
        return QStringLiteral("list_dir failed: ") + fileErrorText(failure);
    QString error;
    auto entries = listVisible(folder.get(), &error);
    if (!entries)
        return QStringLiteral("list_dir failed: ") + error;

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The collator orders names by language rules and ignores case. Names it finds equal keep the
    // folder's own order, which is what the stable sort is for.
    std::stable_sort(entries->begin(), entries->end(),
                     [&collator](const Listed &a, const Listed &b) { return collator.compare(a.name, b.name) < 0; });

    // The count covers all visible entries, including those cut off below, and the path is the one
    // asked for after expansion.
    QStringList lines{QStringLiteral("path: ") + m_policy.expand(argument.text) + QStringLiteral(" (") + QString::number(entries->size())
                      + QStringLiteral(" entries)")};
    for (qsizetype i = 0; i < std::min<qsizetype>(entries->size(), listLimit); ++i) {
        const Listed &entry = entries->at(i);
        // The columns keep their places: a missing size or date becomes an empty text between the
        // spaces, as for a folder's size.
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
    // The two ends are judged for different uses: the source for being moved away, the destination
    // for being changed.
    const PathPolicy::Resolved source = m_policy.resolve(*sourceText, Use::move);
    if (!source.ok())
        return QStringLiteral("move failed: ") + source.error;
    const PathPolicy::Resolved target = m_policy.resolve(*destinationText, Use::change);
    if (!target.ok())
        return QStringLiteral("move failed: ") + target.error;

    // Both ends are held open from here: a folder swapped for a symlink meanwhile is not followed.
    int error = 0;
    // O_PATH gives a handle that serves only as a starting point for the *at calls and needs no
    // read permission on the folder. The parent is opened, not the item, because a move changes
    // the parent's entries.
    const FileDescriptor sourceFolder = openJudged(source, BeneathPath::folderOf(source.relative), O_PATH | O_DIRECTORY, &error);
    if (!sourceFolder.valid())
        return QStringLiteral("move failed: ") + fileErrorText(error);
    const QString sourceName = BeneathPath::nameOf(source.relative);

    const FileDescriptor targetRoot = BeneathPath::openRoot(target.root, &error);
    if (!targetRoot.valid())
        return QStringLiteral("move failed: ") + fileErrorText(error);
    QString destination = target.path;
    QString destinationName;
    // Tries the target as a folder first. If it is one, the item goes inside under its own name:
    // "/a/x.txt" moved to "/b" becomes "/b/x.txt".
    FileDescriptor destinationFolder = BeneathPath::open(targetRoot.get(), target.relative, O_PATH | O_DIRECTORY, &error);
    if (destinationFolder.valid()) {
        destination = joined(destination, sourceName);
        destinationName = sourceName;
    } else {
        // Otherwise the last part of the target is the new name, and the folders before it are
        // created as needed. An existing plain file also lands here, and its name is then numbered
        // below.
        destinationFolder = BeneathPath::makePath(targetRoot.get(), BeneathPath::folderOf(target.relative), &error);
        if (!destinationFolder.valid())
            return QStringLiteral("move failed: ") + fileErrorText(error);
        destinationName = BeneathPath::nameOf(target.relative);
    }
    if (existsIn(destinationFolder.get(), destinationName)) {
        destinationName = uniqueName(destinationFolder.get(), destinationName);
        // Kept in step with destinationName, since this text is what gets judged, logged and
        // reported, while the move uses the name alone.
        destination = joined(parentOf(destination), destinationName);
    }
    // The name it arrives under is judged too: moved into the home, "bin" would be a new PATH entry.
    if (!m_policy.permits(destination, Use::change))
        return QStringLiteral("move failed: ") + PathPolicy::refusal(destination);
    // Still refuses a name taken since the check above, so a late arrival gives an error and isn't
    // overwritten.
    if (auto failed = moveItem(sourceFolder.get(), sourceName, destinationFolder.get(), destinationName, destination))
        return QStringLiteral("move failed: ") + *failed;

    // Logged only once the move is done. The optional "reason" becomes the entry's note, which
    // search() looks through.
    log().append(Entry{QDateTime::currentDateTimeUtc(), Entry::Kind::move, source.path, destination, taskId,
                       stringField(input, "reason")});
    return QStringLiteral("moved: ") + source.path + QStringLiteral(" \u2192 ") + destination;
}

QString FileTools::createDir(const json &input, const std::optional<QString> &taskId) const
{
    const PathArgument argument = pathArgument(input, "path", Use::change, QStringLiteral("missing path"), QStringLiteral("create_dir failed: "));
    if (!argument.answer.isEmpty())
        return argument.answer;
    int error = 0;
    const FileDescriptor root = BeneathPath::openRoot(argument.resolved.root, &error);
    // The second step runs only with a valid root, so `error` comes from whichever step failed.
    if (!root.valid() || !BeneathPath::makePath(root.get(), argument.resolved.relative, &error).valid())
        return QStringLiteral("create_dir failed: ") + fileErrorText(error);
    // A new folder has no source; its path goes in as the destination.
    log().append(Entry{QDateTime::currentDateTimeUtc(), Entry::Kind::createDir, std::nullopt, argument.resolved.path, taskId, std::nullopt});
    return QStringLiteral("created: ") + argument.resolved.path;
}

// Sorts the files directly inside one folder into category subfolders. Existing subfolders are
// counted but not entered, and a file that fails is noted while the rest go on, so the answer can
// report moves and failures together.
QString FileTools::organiseFiles(const json &input, const std::optional<QString> &taskId) const
{
    const auto sourceText = stringField(input, "source_path");
    if (!sourceText)
        return QStringLiteral("missing source_path");
    // A missing or non-text scheme means "auto".
    const QString scheme = stringField(input, "scheme").value_or(QStringLiteral("auto"));
    const PathPolicy::Resolved resolved = m_policy.resolve(*sourceText, Use::change);
    if (!resolved.ok())
        return QStringLiteral("couldn't read ") + *sourceText + QStringLiteral(": ") + resolved.error;
    const QString folder = resolved.path;
    int openError = 0;
    // The folder and each category folder stay open for the whole run: every move goes between
    // the folders that were judged, whatever is renamed or linked in their place meanwhile.
    const FileDescriptor source = openJudged(resolved, resolved.relative, O_RDONLY | O_DIRECTORY, &openError);
    if (!source.valid()) {
        // A missing path and a path to a plain file get the same, clearer answer; other errors
        // keep the system's text.
        if (openError == ENOENT || openError == ENOTDIR)
            return QStringLiteral("source_path is not a directory: ") + folder;
        return QStringLiteral("couldn't read ") + folder + QStringLiteral(": ") + fileErrorText(openError);
    }
    QString error;
    // The list is complete before anything moves, so category folders made during the run are not
    // met as entries.
    const auto entries = listVisible(source.get(), &error);
    if (!entries)
        return QStringLiteral("couldn't read ") + folder + QStringLiteral(": ") + error;

    // Maps a category to its open folder, so each is judged and opened once however many files go
    // into it.
    std::map<QString, FileDescriptor> prepared;
    QList<QPair<QString, int>> counts; // in order of first use, for a stable summary
    int skipped = 0;
    QList<QPair<QString, QString>> failures;
    for (const Listed &entry : *entries) {
        // A symlink to a folder isn't a folder here, so it is sorted by its name and moved as a
        // link.
        if (entry.isDir) {
            ++skipped;
            continue;
        }
        // The rules are in lower case: "IMG.JPG" gives "jpg" and so "Images".
        const QString category = categoryFolder(stemAndExtension(entry.name).second.toLower(), scheme);
        const QString categoryPath = joined(folder, category);
        auto held = prepared.find(category);
        if (held == prepared.end()) {
            // Stays 0 when the policy refuses the folder and nothing is opened; the message below
            // relies on that to tell a refusal from a system error.
            int failure = 0;
            FileDescriptor opened;
            if (m_policy.permits(categoryPath, Use::change))
                opened = BeneathPath::makePath(source.get(), category, &failure);
            if (!opened.valid()) {
                failures.append({entry.name, QStringLiteral("create folder failed: ")
                                                 + (failure ? fileErrorText(failure) : PathPolicy::refusal(categoryPath))});
                // The category isn't remembered after a failure, so the next file of that kind
                // tries again and gets its own line among the failures.
                continue;
            }
            held = prepared.emplace(category, std::move(opened)).first;
            log().append(Entry{QDateTime::currentDateTimeUtc(), Entry::Kind::createDir, std::nullopt, categoryPath, taskId,
                               QStringLiteral("organise_files scheme=") + scheme});
        }
        const int target = held->second.get();
        QString name = entry.name;
        // A file of the same name may be there from an earlier run: "a.pdf" then arrives as "a
        // (1).pdf".
        if (existsIn(target, name))
            name = uniqueName(target, name);
        const QString from = joined(folder, entry.name);
        const QString destination = joined(categoryPath, name);
        // The folder being allowed doesn't settle it: the full path with the final name is judged
        // as well.
        if (!m_policy.permits(destination, Use::change)) {
            failures.append({entry.name, PathPolicy::refusal(destination)});
            continue;
        }
        if (auto failed = moveItem(source.get(), entry.name, target, name, destination)) {
            failures.append({entry.name, *failed});
            continue;
        }
        // Counted only after a successful move, so the summary's number of folders covers those
        // that received a file in this run.
        auto counted = std::find_if(counts.begin(), counts.end(), [&](const auto &pair) { return pair.first == category; });
        if (counted == counts.end())
            counts.append({category, 1});
        else
            ++counted->second;
        log().append(Entry{QDateTime::currentDateTimeUtc(), Entry::Kind::move, from, destination, taskId,
                           QStringLiteral("organise_files ") + category});
    }

    // Largest group first; groups of equal size keep the order in which they were first used.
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
        // At most five failures are spelled out: with seven, five lines are followed by "…and 2
        // more."
        for (qsizetype i = 0; i < std::min<qsizetype>(failures.size(), 5); ++i)
            failureLines.append(QStringLiteral("  ") + failures[i].first + QStringLiteral(": ") + failures[i].second);
        result += failureLines.join(QLatin1Char('\n'));
        if (failures.size() > 5)
            result += QStringLiteral("\n  \u2026and ") + QString::number(failures.size() - 5) + QStringLiteral(" more.");
    }
    return result;
}

// Turns raw bytes into text, or nothing when they look binary. The byte order marks are tested
// first, then zero bytes, then UTF-8 with Latin-1 as the last resort. `cut` says that the end was
// chopped at a size limit, so a broken last character there is expected.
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
    // Has to come before the zero-byte test: plain English text in UTF-16 has a zero in every
    // second byte and would be taken for binary.
    if (!utf8Mark && (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF}))) {
        const bool little = static_cast<unsigned char>(bytes[0]) == 0xFF;
        // UTF-16 units are two bytes long, so an odd last byte is half a unit.
        if (bytes.size() % 2)
            bytes.chop(1);
        QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        QString text = decoder.decode(bytes.mid(2));
        // Characters beyond the first 65,536 take two units. If the cut fell between them, the
        // lone first half is dropped.
        if (cut && !text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
        return text;
    }
    // Zero bytes are taken as the sign of binary data.
    if (bytes.contains('\0'))
        return std::nullopt;
    if (cut) {
        // The limit may fall inside a character: drop its first 1-3 bytes.
        for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((byte & 0xC0) == 0x80)
                continue; // a continuation byte: the lead is further back
            // The lead byte tells how long the character should be. "€" is E2 82 AC: cut after 82,
            // the lead is found at back = 2 with length 3, so two bytes go. Had all three arrived,
            // 3 > 3 would be false and the character would stay.
            const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (length > back)
                bytes.chop(back);
            break;
        }
    }
    // Stateless makes an unfinished sequence at the end count as an error instead of being held
    // for a next call that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Latin-1 gives every byte a character, so this can't fail, but text in another encoding shows
    // wrong letters.
    return QString::fromLatin1(bytes);
}

QString FileTools::readTextFile(const json &input, const QStringList &namedByUser) const
{
    const PathArgument argument =
        pathArgument(input, "path", Use::read, QStringLiteral("missing path"), QStringLiteral("read_text_file failed: "), namedByUser);
    if (!argument.answer.isEmpty())
        return argument.answer;
    // Opened where it was judged, through no symlink: a name swapped for a link since reads nothing.
    int error = 0;
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a pipe; the type check
    // below then turns it away.
    const FileDescriptor file = openJudged(argument.resolved, argument.resolved.relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, &error);
    if (!file.valid())
        return QStringLiteral("read_text_file failed: ") + fileErrorText(error);
    struct stat info{};
    // Asks about the open descriptor, not the name, so the file checked is the file read.
    if (::fstat(file.get(), &info) != 0)
        return QStringLiteral("read_text_file failed: ") + fileErrorText(errno);
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("read_text_file failed: ") + fileErrorText(EISDIR);
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("read_text_file failed: ") + fileErrorText(EINVAL);
    // One byte past the limit tells whether the file was cut.
    QByteArray bytes(readLimit + 1, Qt::Uninitialized);
    qsizetype got = 0;
    // One read() may return less than asked, so this goes on until the buffer is full or the file
    // ends. A read broken off by a signal is repeated.
    while (got < bytes.size()) {
        const ssize_t part = ::read(file.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (part < 0 && errno == EINTR)
            continue;
        if (part < 0)
            return QStringLiteral("read_text_file failed: ") + fileErrorText(errno);
        if (part == 0)
            break;
        got += part;
    }
    // The buffer was never initialised, so the part past `got` must go before anything looks at
    // it.
    bytes.truncate(got);
    // A file of exactly readLimit bytes isn't cut. One byte more is, and the extra byte is then
    // taken off again.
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
    // A missing or non-text query counts as empty and asks for the latest actions instead of a
    // search.
    const QString query = stringField(input, "query").value_or(QString());
    QList<Entry> entries = query.isEmpty() ? log().recent(recallLimit) : log().search(query, recallLimit);
    if (entries.isEmpty())
        return QStringLiteral("no matching file actions");
    QStringList lines;
    // Newest first, as the tool's description promises.
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        // An action without a source, such as a new folder, shows a dash in its place: "createDir
        // — → /a/b" after the time.
        QString line = DateCodec::toIso8601(entry->timestamp) + QLatin1Char(' ') + Entry::toString(entry->kind) + QLatin1Char(' ')
            + entry->source.value_or(QStringLiteral("\u2014")) + QStringLiteral(" \u2192 ") + entry->destination;
        if (entry->note)
            line += QStringLiteral(" \u2014 ") + *entry->note;
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}
