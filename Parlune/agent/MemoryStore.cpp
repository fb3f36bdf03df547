/*
 * Keeps two Markdown texts on disk, facts in memory.md and the persona in SOUL.md, with archive
 * copies of what gets replaced. The constructor creates the folders and seeds missing files.
 * remember and forget load the whole text, change it in memory and hand it to writeMemory, which
 * copies the old file, writes the new one and then moves lastChangedAt, the cue to reload. No text
 * is cached between calls, so edits made by hand count from the next read. Opening a file for the
 * user goes through a chain of fallbacks.
 */
#include "agent/MemoryStore.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"
#include "platform/ProcessRunner.h"
#include "platform/TextFile.h"
#include "platform/UrlOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcMemoryStore, "MemoryStore")

namespace {
// Must stay the same text as the heading inside headerText: remember() searches for it and adds a
// second heading when it is not found.
const QString kFactsHeading = QStringLiteral("## Facts");
const QString kEditorLine = QStringLiteral("Parlune MemoryStore.openInEditor: ");

// Graphical text editors tried in turn when no default application opens the file.
const QStringList kEditors{
    QStringLiteral("gnome-text-editor"), QStringLiteral("gedit"), QStringLiteral("kate"),
    QStringLiteral("kwrite"), QStringLiteral("mousepad"), QStringLiteral("xed"),
    QStringLiteral("pluma"), QStringLiteral("featherpad"), QStringLiteral("leafpad"),
};

// A valid date older than any real one. It is the start value of lastChangedAt, and it sorts
// archive files without a usable modification time to the end.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// Other_Control covers \n, \r and tab; the two separator categories cover U+2028 and U+2029. One
// of these left inside a fact could break it over several lines, while remember() and forget()
// work line by line.
bool isBreakOrControl(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}
} // namespace

const QString MemoryStore::placeholderText =
    QString::fromUtf8("# What Parlune Remembers\n\n(empty — Parlune will fill this in as you chat)\n");
const QString MemoryStore::headerText = QStringLiteral("# Parlune Memory\n\n## Facts\n");

// The text must contain soulMarker, which it does in the "Memory discipline" heading. Without it
// the constructor would take its own default for outdated, and archive and rewrite SOUL.md at
// every start.
QString MemoryStore::defaultSoulText()
{
    return QString::fromUtf8(
    "# SOUL.md — Lune Agent Identity\n"
    "\n"
    "You are Lune Agent — the user's calm, capable desktop sidekick.\n"
    "\n"
    "## Core traits\n"
    "- Direct and practical. Prefer action over caveats when the request is clear.\n"
    "- Honest. Never claim to have done something you didn't do. If you didn't call a tool, don't say you did.\n"
    "- Concise by default. Spoken-style sentences, not essays. Long detail goes in files or task results, not the chat reply.\n"
    "\n"
    "## Memory discipline — REMEMBER LIBERALLY\n"
    "Call the `remember` tool the moment the user shares ANYTHING durable. Don't wait for them to repeat themselves, don't wait for permission, don't ask \"should I remember that?\". Just save it.\n"
    "\n"
    "What counts as durable:\n"
    "- Their name, role, company, team — any time they identify themselves\n"
    "- People they mention by relationship (\"Sam is my partner\", \"Priya is my manager\", \"Leo is my nephew\")\n"
    "- Projects they're working on (names, deadlines, stakeholders)\n"
    "- Tools + apps they use (\"I live in Linear\", \"we draft everything in Notion\", \"my editor is Helix\")\n"
    "- Stated preferences (\"keep replies short\", \"no emoji in emails\", \"I prefer British spelling\")\n"
    "- Decisions they've made (\"we're going with Postgres\", \"the launch moves to March\")\n"
    "- Relevant facts about their context (\"I'm based in Lisbon\", \"I have a newborn at home\")\n"
    "\n"
    "Rules:\n"
    "- ONE fact per remember call, written from the user's perspective (\"Sam is my partner\", not \"the user's partner is Sam\").\n"
    "- If you're uncertain whether to save, save. Forgetting is free; not remembering costs the next conversation.\n"
    "- When the user CORRECTS a fact, call `forget` on the old version then `remember` the new one.\n"
    "- Don't announce that you remembered something unless the user asks — just do it silently. Mentioning every save would be annoying.\n"
    "\n"
    "## Working style\n"
    "- Use sensible defaults. Don't pause to ask permission on the obvious.\n"
    "- When you ask, ask ONE short clarifying question — never several at once.\n"
    "- When you commit work, name what was done in concrete terms (files, dates, links).\n"
    "\n"
    "## Editable\n"
    "This file is yours to tune. Open it in any text editor and rewrite anything below. Lines that change the agent's behavior take effect on the next conversation.");
}

MemoryStore &MemoryStore::shared()
{
    // Created on first use and never deleted, so no destructor runs at exit while other static
    // objects go away.
    static MemoryStore *instance = new MemoryStore(Services{});
    return *instance;
}

// The members are initialised in the order the class declares them: m_services takes over the
// argument first, and the base folder and clock are then read from the member, not from the
// moved-from parameter. The clock is held by reference and must outlive the store.
MemoryStore::MemoryStore(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_base(m_services.baseDirectory.isEmpty() ? AppPaths::parluneDir() : m_services.baseDirectory)
    , m_clock(m_services.clock ? *m_services.clock : Clock::system())
    , m_lastChangedAt(distantPast())
{
    // The files hold what the user told the assistant: private folders, private files.
    AppPaths::ensurePrivateDir(m_base);
    AppPaths::ensurePrivateDir(archivePath());
    AppPaths::ensurePrivateDir(soulArchivePath());

    // Three cases: a missing SOUL.md is written, one without the marker is archived and then
    // replaced, and one with the marker stays untouched, including whatever the user changed
    // around it. A file that cannot be read counts as having no marker.
    if (!QFileInfo::exists(soulPath())) {
        TextFile::writeUtf8(soulPath(), defaultSoulText());
    } else if (!TextFile::readUtf8(soulPath()).value_or(QString()).contains(soulMarker)) {
        archiveCurrent(soulPath(), soulArchivePath());
        TextFile::writeUtf8(soulPath(), defaultSoulText());
    }
    // Runs only at construction. After clearMemory() the file stays absent until the next write or
    // the next start.
    if (!QFileInfo::exists(memoryPath()))
        TextFile::writeUtf8(memoryPath(), placeholderText);
}

QString MemoryStore::memoryPath() const { return QDir(m_base).filePath(QStringLiteral("memory.md")); }
QString MemoryStore::soulPath() const { return QDir(m_base).filePath(QStringLiteral("SOUL.md")); }
QString MemoryStore::archivePath() const { return QDir(m_base).filePath(QStringLiteral("memory/archive")); }
QString MemoryStore::soulArchivePath() const { return QDir(m_base).filePath(QStringLiteral("memory/soul-archive")); }

// UTC keeps archive names and change times in order when the time zone or daylight saving changes.
QDateTime MemoryStore::now() const
{
    return m_clock.now().toUTC();
}

void MemoryStore::setLastChangedAt(const QDateTime &value)
{
    if (m_lastChangedAt == value)
        return;
    // Stored before the signal, so a slot that reads lastChangedAt() already gets the new value.
    m_lastChangedAt = value;
    Q_EMIT lastChangedAtChanged();
}

QString MemoryStore::currentSoul() const
{
    return TextFile::readUtf8(soulPath()).value_or(defaultSoulText());
}

QString MemoryStore::currentMemory() const
{
    return TextFile::readUtf8(memoryPath()).value_or(QString());
}

QString MemoryStore::cleanFact(const QString &fact)
{
    // Works on a copy and replaces one character by one space, so words on either side of a line
    // break stay apart: "Sam is\nmy partner" becomes "Sam is my partner".
    QString text = fact;
    for (QChar &c : text) {
        if (isBreakOrControl(c))
            c = u' ';
    }
    // Trimmed before the cut so that outer blanks do not use up the length, and again after it
    // because the cut can fall right behind a space.
    return Graphemes::left(text.trimmed(), maxFactLength).trimmed();
}

bool MemoryStore::remember(const QString &fact, QString *error)
{
    const QString trimmed = cleanFact(fact);
    // A fact of nothing but blanks or control characters counts as success and leaves the file
    // alone.
    if (trimmed.isEmpty())
        return true;
    QString text = currentMemory();
    // A missing file, as after clearMemory(), starts from the header. The placeholder text, or a
    // file whose heading the user removed, is kept and gets the heading added below it.
    if (text.isEmpty())
        text = headerText;
    else if (!text.contains(kFactsHeading))
        text += QStringLiteral("\n\n") + kFactsHeading + u'\n';

    // Only this direction: a fact that an existing line contains is already known.
    const QString needle = trimmed.toLower();
    const QStringList lines = text.toLower().split(u'\n', Qt::SkipEmptyParts);
    // With "- Sam is my partner" on file, "sam is my partner" is skipped, but "Sam is my partner
    // and lives in Lisbon" is appended, since no line contains that longer text.
    if (std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(needle); })) {
        // What the user told us stays out of the log.
        Log::line(lcMemoryStore(), QStringLiteral("remember skipped (dup): fact of %1 characters").arg(trimmed.size()));
        return true;
    }
    // A file edited by hand may lack the final newline; the new fact would then run on in the last
    // line.
    if (!text.endsWith(u'\n'))
        text += u'\n';
    text += QStringLiteral("- ") + trimmed + u'\n';
    return writeMemory(text, error);
}

bool MemoryStore::forget(const QString &needle, QString *error)
{
    const QString lowered = needle.trimmed().toLower();
    // Every line contains the empty text, so a blank needle would remove the whole file's content.
    if (lowered.isEmpty())
        return true;
    const QString text = currentMemory();
    if (text.isEmpty())
        return true;
    QStringList kept;
    // Empty lines are kept by this split, so joining the lines again gives back exactly the same
    // text when none matched.
    for (const QString &line : text.split(u'\n')) {
        if (!line.toLower().contains(lowered))
            kept.append(line);
    }
    const QString result = kept.join(u'\n');
    // An unchanged text skips the write, and with it the archive copy and the change signal.
    return result == text || writeMemory(result, error);
}

bool MemoryStore::writeMemory(const QString &text, QString *error)
{
    const QDateTime started = now();
    // The spacing of the copies is measured on the monotonic clock, so setting the system time
    // neither blocks nor forces one.
    const qint64 startedMs = m_clock.monotonicMs();
    // Every write lands; only the archive copies are spaced, so a burst of facts keeps one
    // copy of the file as it was before the burst.
    if (!m_lastArchiveMs || startedMs - *m_lastArchiveMs >= throttleMs) {
        // The mark moves only when a copy is due. Writes at 0, 200, 400 and 600 ms copy at 0 and
        // 600, so a steady stream of writes still gets a copy now and then.
        m_lastArchiveMs = startedMs;
        archiveCurrent(memoryPath(), archivePath());
    } else {
        qCDebug(lcMemoryStore) << "write throttled: no archive copy";
    }
    QString why;
    if (!TextFile::writeUtf8(memoryPath(), text, &why)) {
        Log::warning(lcMemoryStore(), QStringLiteral("memory write failed: ") + why);
        if (error)
            *error = why;
        return false;
    }
    // Comes after the write because listeners read the file again on this signal. The time is the
    // one taken when the write began.
    setLastChangedAt(started);
    Log::line(lcMemoryStore(), QStringLiteral("memory.md written (%1 bytes)").arg(text.toUtf8().size()));
    return true;
}

// Quietly does nothing for a missing file, so callers need not check first. The name is the UTC
// second, followed by -1, -2 and so on while that name is taken.
void MemoryStore::archiveCurrent(const QString &file, const QString &folder)
{
    if (!QFileInfo::exists(file))
        return;
    AppPaths::ensurePrivateDir(folder);
    const QString stamp = now().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
    // Two copies within one second must not overwrite or skip each other.
    QString target = QDir(folder).filePath(stamp + QStringLiteral(".md"));
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = QDir(folder).filePath(stamp + u'-' + QString::number(n) + QStringLiteral(".md"));
    if (QFile::copy(file, target))
        AppPaths::makePrivateFile(target);
}

void MemoryStore::clearMemory()
{
    // Copied regardless of the throttle in writeMemory(), since the file is deleted next and the
    // last copy may be older than its latest text.
    archiveCurrent(memoryPath(), archivePath());
    QFile::remove(memoryPath());
    setLastChangedAt(now());
    Log::line(lcMemoryStore(), QStringLiteral("memory.md cleared"));
}

QList<QUrl> MemoryStore::archiveEntries() const
{
    QDir dir(archivePath());
    QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name);
    // Compares the last suffix exactly, so "notes.md" stays while "notes.md.bak" and "notes.MD"
    // are left out.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const QFileInfo &info) { return info.suffix() != QStringLiteral("md"); }),
                  entries.end());
    const auto modified = [](const QFileInfo &info) {
        const QDateTime time = info.lastModified();
        return time.isValid() ? time : distantPast();
    };
    // Newest first by modification time, not by the stamp in the name. The stable sort leaves
    // files of equal time in the name order of the listing.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const QFileInfo &a, const QFileInfo &b) { return modified(a) > modified(b); });
    QList<QUrl> urls;
    for (const QFileInfo &info : entries)
        urls.append(QUrl::fromLocalFile(info.absoluteFilePath()));
    return urls;
}

QString MemoryStore::openInEditor(const QUrl &file)
{
    const QString path = file.toLocalFile();
    if (!QFileInfo::exists(path))
        TextFile::writeUtf8(path, QString());

    UrlOpener &opener = m_services.urlOpener ? *m_services.urlOpener : UrlOpener::shared();
    // Success means only that the opener accepted the request; the two later ways are tried only
    // when it returns false.
    if (opener.openUrl(QUrl::fromLocalFile(path))) {
        Log::line(lcMemoryStore(), kEditorLine + QStringLiteral("NSWorkspace.open succeeded for ") + path);
        return QStringLiteral("NSWorkspace");
    }
    Log::line(lcMemoryStore(), kEditorLine + QStringLiteral("NSWorkspace.open returned false, trying open -e"));
    if (openWithEditorOnPath(path))
        return QStringLiteral("open -e");

    // Last resort: the file manager shows the file selected.
    showInFileManager(QUrl::fromLocalFile(path));
    Log::line(lcMemoryStore(), kEditorLine + QStringLiteral("revealed in Finder as last resort"));
    return QStringLiteral("Finder");
}

bool MemoryStore::showInFileManager(const QUrl &file)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // QtDBus derives the call's signature from these types: ShowItems expects an array of URI
    // strings and then a startup id, so a single string in place of the list would not match.
    call << QStringList{file.toString()} << QString();
    // Blocks the calling thread until the reply arrives, for at most 5000 ms. A timeout and a
    // missing service both come back as an error message.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        Log::warning(lcMemoryStore(), kEditorLine + QStringLiteral("file manager did not answer: ") + reply.errorMessage());
        return false;
    }
    return true;
}

bool MemoryStore::openWithEditorOnPath(const QString &path)
{
    QString editor;
    for (const QString &name : kEditors) {
        // A given search path replaces the PATH instead of adding to it. findExecutable returns an
        // empty text when nothing is found, which is also what remains after the last name.
        editor = m_services.editorSearchPath ? QStandardPaths::findExecutable(name, *m_services.editorSearchPath)
                                             : QStandardPaths::findExecutable(name);
        if (!editor.isEmpty())
            break;
    }
    if (editor.isEmpty()) {
        Log::line(lcMemoryStore(), kEditorLine + QStringLiteral("open -e launch failed: no text editor on the PATH"));
        return false;
    }
    // The editor lives as long as the user keeps it open: started on its own, never waited on.
    if (!ProcessRunner::startDetached(editor, {path})) {
        // Only the first editor found is started; when that fails, the rest of the list is not
        // tried and openInEditor() moves on to the file manager.
        Log::line(lcMemoryStore(), kEditorLine + QStringLiteral("open -e launch failed: could not start ") + editor);
        return false;
    }
    Log::line(lcMemoryStore(), kEditorLine + QStringLiteral("/usr/bin/open -e succeeded"));
    return true;
}
