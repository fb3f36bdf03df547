/*
 * Lets a gog command work on private copies and empty slots in a temporary folder instead of the
 * user's own paths, then moves what it wrote to the allowed destinations. prepare() judges each
 * path again, copies inputs into numbered slots, rewrites the arguments and records expected
 * outputs in m_outputs; deliver() walks that list after the command has run. The object must
 * therefore outlive the command and the delivery, since its destructor deletes the folder with
 * whatever is still in it. Failures are returned as text, and an empty result means there is
 * nothing to report.
 */
#include "tools/GogStage.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "tools/BeneathPath.h"
#include "tools/FileMover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using Kind = GogTool::PathArgument::Kind;
using Use = PathPolicy::Use;

namespace {
QString stageErrorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

QString changed(const QString &input)
{
    return QStringLiteral("refused: ") + input + QStringLiteral(" changed after you allowed it; nothing was run");
}

// What is at an allowed place now, seen without following a link: a regular file, a folder,
// nothing, or something else (ELOOP for a link).
int kindAt(const PathPolicy::Resolved &resolved, mode_t *mode)
{
    int error = 0;
    const FileDescriptor root = BeneathPath::openRoot(resolved.root, &error);
    if (!root.valid())
        return error;
    // O_PATH with O_NOFOLLOW opens a final link itself, not its target, which is how fstat can
    // report S_ISLNK below.
    const FileDescriptor item = BeneathPath::open(root.get(), resolved.relative, O_PATH | O_NOFOLLOW, &error);
    if (!item.valid())
        return error;
    struct stat info{};
    if (::fstat(item.get(), &info) != 0)
        return errno;
    if (S_ISLNK(info.st_mode))
        return ELOOP;
    *mode = info.st_mode;
    return 0;
}

QStringList entriesOf(const QString &folder)
{
    // Hidden and System bring in dot files, broken links and special files, so deliverOne() also
    // handles these odd entries.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

GogStage::GogStage(const PathPolicy &policy)
    : m_policy(policy)
{
    const QString base = AppPaths::tempDir();
    // Named after this process, so that a launch after a kill knows the folder is no one's.
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/gog-%1-XXXXXX").arg(::getpid()));
    // mkdtemp writes the chosen name back into the pattern. A constructor has no result to return,
    // so an empty m_folder marks the failure and prepare() reports m_error.
    if (::mkdtemp(pattern.data()))
        m_folder = QFile::decodeName(pattern);
    else
        m_error = stageErrorText(errno);
}

int GogStage::removeStale()
{
    // From "gog-4312-a1B2c3" this captures 4312; the folder is stale only if that process no
    // longer runs.
    static const QRegularExpression name(QStringLiteral("^gog-(\\d+)-[A-Za-z0-9]{6}$"));
    // Copies of the user's files from before folders were named after their process: only a
    // killed run leaves one, and this folder is ours alone.
    static const QRegularExpression unnamed(QStringLiteral("^gog-[A-Za-z0-9]{6}$"));
    QDir base(AppPaths::tempDir());
    int removed = 0;
    for (const QString &entry : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = name.match(entry);
        const bool stale = match.hasMatch() ? !AtomicFile::processRuns(match.captured(1).toLongLong()) : unnamed.match(entry).hasMatch();
        if (stale && QDir(base.filePath(entry)).removeRecursively())
            ++removed;
    }
    return removed;
}

GogStage::~GogStage()
{
    // To QDir an empty path means the working directory, so without this test a failed constructor
    // would end in deleting that.
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

QString GogStage::newSlot()
{
    // One slot per path keeps equal file names apart: /a/x.txt and /b/x.txt become 1/x.txt and
    // 2/x.txt.
    const QString slot = m_folder + QLatin1Char('/') + QString::number(++m_slots);
    return ::mkdir(QFile::encodeName(slot).constData(), 0700) == 0 ? slot : QString();
}

// Arguments are replaced one path at a time, so after a non-empty answer the list may be half
// rewritten and must not be run.
QString GogStage::prepare(const GogTool::Checked &checked, QStringList *arguments)
{
    if (m_folder.isEmpty())
        return QStringLiteral("gog could not be given its files: ") + m_error;
    // One argument may carry several paths: a prefix "--file=" with two inputs becomes
    // "--file=<folder>/1/a.pdf,<folder>/2/b.pdf".
    for (const GogTool::PathArgument &path : checked.paths) {
        QStringList handed;
        for (qsizetype i = 0; i < path.inputs.size(); ++i) {
            const QString &input = path.inputs[i];
            const PathPolicy::Resolved &approved = path.resolved[i];
            // Judged again as it is now: a folder on the way may have become a link meanwhile.
            const PathPolicy::Resolved now = m_policy.resolve(input, path.kind == Kind::read ? Use::read : Use::change);
            if (!now.ok() || now.path != approved.path)
                return changed(input);
            mode_t mode = 0;
            const int error = kindAt(now, &mode);
            // ENOENT passes here because an output need not exist yet; a read turns it into its
            // own refusal further down.
            if (error != 0 && error != ENOENT)
                return changed(input);
            Kind kind = path.kind;
            // An unknown kind is settled by what is there now: nothing means an output, a folder
            // takes outputs, anything else is read. A declared write that points at an existing
            // folder is treated as a folder too.
            if (kind == Kind::unknown)
                kind = error == ENOENT ? Kind::write : S_ISDIR(mode) ? Kind::folder : Kind::read;
            else if (kind == Kind::write && error == 0 && S_ISDIR(mode))
                kind = Kind::folder;
            const QString slot = newSlot();
            if (slot.isEmpty())
                return QStringLiteral("gog could not be given its files: ") + stageErrorText(errno);
            const QString name = QFileInfo(now.path).fileName();
            if (kind == Kind::read) {
                if (error == ENOENT)
                    return QStringLiteral("refused: ") + input + QStringLiteral(" does not exist");
                int openError = 0;
                // The file is opened anew for reading, as kindAt() kept no descriptor. O_NONBLOCK
                // stops a named pipe from holding up the open until a writer comes.
                const FileDescriptor root = BeneathPath::openRoot(now.root, &openError);
                const FileDescriptor file = root.valid()
                    ? BeneathPath::open(root.get(), now.relative, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, &openError)
                    : FileDescriptor();
                if (!file.valid())
                    return changed(input);
                const FileDescriptor slotFolder(::open(QFile::encodeName(slot).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (const auto failed = FileMover::copyFile(file.get(), slotFolder.get(), name))
                    return QStringLiteral("refused: ") + input + QStringLiteral(" cannot be handed to gog: ") + *failed;
                // Inputs are not added to m_outputs, so whatever gog does to the copy never
                // reaches the user's file.
                handed.append(slot + QLatin1Char('/') + name);
                continue;
            }
            if (kind == Kind::folder) {
                // The empty name marks a folder output, whose file names are known only after the
                // run; deliverOne() tests for it.
                m_outputs.append({slot, {}, input, now});
                handed.append(slot);
            } else {
                m_outputs.append({slot, name, input, now});
                handed.append(slot + QLatin1Char('/') + name);
            }
        }
        (*arguments)[path.index] = path.prefix + handed.join(QLatin1Char(','));
    }
    return {};
}

QStringList GogStage::deliver()
{
    // A failed output does not stop the ones after it.
    QStringList problems;
    for (const Output &output : m_outputs) {
        const QString problem = deliverOne(output);
        if (!problem.isEmpty())
            problems.append(problem);
    }
    return problems;
}

QString GogStage::deliverOne(const Output &output)
{
    const QStringList names = output.name.isEmpty() ? entriesOf(output.slot) : QStringList{output.name};
    const QString notSaved = QStringLiteral("not saved: ");
    // The destination folder: the allowed folder itself (gog names the files) or the one the file goes in.
    const QString relative = output.name.isEmpty() ? output.destination.relative : BeneathPath::folderOf(output.destination.relative);
    // The same folder in two forms: `relative` is opened below the root, while `target` builds the
    // full path for the policy check and the messages.
    const QString target = output.name.isEmpty() ? output.destination.path : QFileInfo(output.destination.path).path();
    QStringList problems;
    for (const QString &name : names) {
        struct stat written{};
        if (::lstat(QFile::encodeName(output.slot + QLatin1Char('/') + name).constData(), &written) != 0)
            continue; // gog wrote nothing there
        const QString destination = output.name.isEmpty() ? target + QLatin1Char('/') + name : output.destination.path;
        // Names inside a folder output were chosen by gog and are first seen here, so each full
        // destination is judged, not just the folder.
        if (!m_policy.permits(destination, Use::change)) {
            problems.append(notSaved + PathPolicy::refusal(destination));
            continue;
        }
        int error = 0;
        const FileDescriptor root = BeneathPath::openRoot(output.destination.root, &error);
        FileDescriptor folder = root.valid() ? BeneathPath::open(root.get(), relative, O_PATH | O_DIRECTORY, &error) : FileDescriptor();
        // Only a missing folder is created; any other error, such as a file standing in the way,
        // is reported.
        if (!folder.valid() && error == ENOENT && root.valid())
            folder = BeneathPath::makePath(root.get(), relative, &error);
        const FileDescriptor slot(::open(QFile::encodeName(output.slot).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid() || !slot.valid()) {
            problems.append(notSaved + destination + QStringLiteral(": ") + stageErrorText(error));
            continue;
        }
        const QString finalName = output.name.isEmpty() ? name : QFileInfo(output.destination.path).fileName();
        const QByteArray encoded = QFile::encodeName(finalName);
        // A download replaces an earlier file of that name, never a link or a folder.
        struct stat existing{};
        // Check, removal and move all go through the same folder descriptor, so renaming the
        // folder meanwhile cannot send them to different places.
        if (::fstatat(folder.get(), encoded.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(existing.st_mode) || !S_ISREG(written.st_mode)) {
                problems.append(notSaved + destination + QStringLiteral(": something else is there"));
                continue;
            }
            ::unlinkat(folder.get(), encoded.constData(), 0);
        }
        if (const auto failed = FileMover::move(slot.get(), name, folder.get(), finalName))
            problems.append(notSaved + destination + QStringLiteral(": ") + *failed);
    }
    // A folder output can fail for several files, so one entry in deliver()'s list may hold
    // several lines.
    return problems.join(QLatin1Char('\n'));
}
