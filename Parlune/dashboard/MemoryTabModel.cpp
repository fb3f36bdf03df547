/*
 * Keeps a snapshot of the memory text, the persona and the archive list, replaced as a whole by
 * reload(). Facts, their label and the archive rows are worked out from that snapshot on each
 * read, so they stay in step with it. Clearing takes two steps: a request raises a flag for the
 * confirmation, and only confirming reaches the store.
 */
#include "dashboard/MemoryTabModel.h"

#include "agent/MemoryStore.h"
#include "platform/TextFile.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QVariantMap>

MemoryTabModel::MemoryTabModel(QObject *parent)
    : MemoryTabModel(&MemoryStore::shared(), parent)
{
}

MemoryTabModel::MemoryTabModel(MemoryStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    connect(m_store, &MemoryStore::lastChangedAtChanged, this, &MemoryTabModel::reload);
    reload();
}

namespace {
// The file as the store first writes it, before any fact: its "(empty …)" line is no fact.
bool isPlaceholder(const QString &memoryText)
{
    // Both sides are trimmed, so a differing final newline does not turn the placeholder into a
    // fact.
    return memoryText.trimmed() == MemoryStore::placeholderText.trimmed();
}
} // namespace

// For example, the lines "# About", "- Likes tea" and "  * Lives by the sea" give two facts,
// "Likes tea" and "Lives by the sea".
QStringList MemoryTabModel::factsOf(const QString &memoryText)
{
    QStringList facts;
    if (isPlaceholder(memoryText))
        return facts;
    for (const QString &piece : memoryText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Only spaces and tabs count as blanks around a fact.
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && (piece[start] == QLatin1Char(' ') || piece[start] == QLatin1Char('\t')))
            ++start;
        while (end > start && (piece[end - 1] == QLatin1Char(' ') || piece[end - 1] == QLatin1Char('\t')))
            --end;
        const QString line = piece.mid(start, end - start);
        // Tested after the blanks are cut, so a line of spaces and an indented heading are dropped
        // too.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The marker needs its space: "-5 degrees" stays whole. At most one marker is removed.
        if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* ")))
            facts.append(line.mid(2));
        else
            facts.append(line);
    }
    return facts;
}

QString MemoryTabModel::factsLabelOf(const QString &memoryText)
{
    // A file that holds only headings is not "empty" here; it reads "0 facts".
    if (memoryText.isEmpty() || isPlaceholder(memoryText))
        return QStringLiteral("empty");
    const qsizetype count = factsOf(memoryText).size();
    return QString::number(count) + (count == 1 ? QStringLiteral(" fact") : QStringLiteral(" facts"));
}

QString MemoryTabModel::prettyArchiveLabel(const QUrl &file)
{
    const QString name = QFileInfo(file.toLocalFile()).completeBaseName();
    QDateTime moment = QLocale::c().toDateTime(name, QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
    if (!moment.isValid())
        return name;
    // Sets the zone without moving the clock time: a name with 09-05 stays 09:05. Converting to
    // UTC instead would shift it by the local offset.
    moment.setTimeZone(QTimeZone::utc());
    return QLocale().toString(moment, QStringLiteral("MMM d yyyy, HH:mm")) + QStringLiteral(" UTC");
}

QVariantList MemoryTabModel::archive() const
{
    QVariantList rows;
    // Takes the front of the list, or all of it when it is shorter; archiveCount() still counts
    // every version.
    for (const QUrl &file : m_archive.mid(0, shownArchiveCount))
        rows.append(QVariantMap{{QStringLiteral("path"), file.toLocalFile()},
                                {QStringLiteral("label"), prettyArchiveLabel(file)}});
    return rows;
}

void MemoryTabModel::reload()
{
    // Once the store is gone, the last snapshot stays and no signal goes out.
    if (!m_store)
        return;
    // A missing or unreadable file reads like an empty one.
    m_memoryText = TextFile::readUtf8(m_store->memoryPath()).value_or(QString());
    m_soulText = m_store->currentSoul();
    m_archive = m_store->archiveEntries();
    // Sent after the three fields are set, so a listener does not read a mix of old and new.
    Q_EMIT reloaded();
}

void MemoryTabModel::openMemoryInEditor()
{
    if (m_store)
        m_store->openInEditor(m_store->memoryFileUrl());
}

void MemoryTabModel::openSoulInEditor()
{
    if (m_store)
        m_store->openInEditor(m_store->soulFileUrl());
}

void MemoryTabModel::showArchived(const QString &path)
{
    // Only the versions listed here, so a caller cannot point the file manager anywhere else.
    for (const QUrl &file : std::as_const(m_archive)) {
        // Compares with the same local path that archive() gives out, but over the whole list,
        // beyond the rows shown. An unknown path does nothing.
        if (file.toLocalFile() == path) {
            MemoryStore::showInFileManager(file);
            return;
        }
    }
}

void MemoryTabModel::requestClear()
{
    setConfirmingClear(true);
}

void MemoryTabModel::confirmClear()
{
    setConfirmingClear(false);
    if (m_store)
        m_store->clearMemory();
    // Reads the files again here, so the page is right after a clear without waiting for the
    // store's signal.
    reload();
}

void MemoryTabModel::cancelClear()
{
    setConfirmingClear(false);
}

void MemoryTabModel::setConfirmingClear(bool value)
{
    if (m_confirmingClear == value)
        return;
    m_confirmingClear = value;
    Q_EMIT confirmingClearChanged();
}
