/*
 * Serves the clipboard history to views as a list of rows that match the search. The history's
 * entriesChanged signal triggers a rebuild, and filterRows refills m_rows with copies that data()
 * then reads by role. Commands arrive as entry ids: copying goes through CopyConfirmation, which
 * also holds the "just copied" mark, while deletions go to the history.
 */
#include "dashboard/ClipboardTabModel.h"

#include "dashboard/CopyConfirmation.h"
#include "dashboard/RelativeAge.h"
#include "platform/Clock.h"

ClipboardTabModel::ClipboardTabModel(QObject *parent)
    : ClipboardTabModel(&ClipboardHistory::shared(), nullptr, parent)
{
}

ClipboardTabModel::ClipboardTabModel(ClipboardHistory *history, const Clock *clock, QObject *parent)
    : ListTabModel(parent)
    , m_history(history)
    , m_clock(clock ? clock : &Clock::system())
    , m_copied(new CopyConfirmation(copiedHoldMs, this))
{
    connect(m_history, &ClipboardHistory::entriesChanged, this, &ClipboardTabModel::rebuild);
    // The mark is kept outside m_rows, so moving it must announce this role for the rows; the list
    // itself is not rebuilt.
    m_copied->refreshRole(this, JustCopiedRole);
    connect(m_copied, &CopyConfirmation::idChanged, this, &ClipboardTabModel::justCopiedIdChanged);
    rebuild();
}

QList<ClipboardEntry> ClipboardTabModel::filtered(const QList<ClipboardEntry> &entries, const QString &search)
{
    return matching(entries, search, [](const ClipboardEntry &entry, const QString &query) {
        return TabSearch::matches(entry.text, query) || TabSearch::matches(entry.source, query);
    });
}

int ClipboardTabModel::totalCount() const
{
    // Counts the whole history, whatever the search hides: with 20 entries and 3 matches this
    // gives 20 while count() gives 3.
    return m_history ? int(m_history->entries().size()) : 0;
}

QString ClipboardTabModel::justCopiedId() const
{
    return m_copied->idText();
}

QVariant ClipboardTabModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ClipboardEntry &entry = m_rows.at(index.row());
    switch (role) {
    case EntryIdRole:
        return entry.id.toString(QUuid::WithoutBraces);
    case TextRole:
        return entry.text;
    case SourceRole:
        return entry.source;
    case AgeRole:
        // Worked out at each read, so a view sees a newer age only when it asks for the role
        // again.
        return RelativeAge::abbreviated(entry.timestamp, m_clock->now());
    case JustCopiedRole:
        return m_copied->isMarked(entry.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> ClipboardTabModel::roleNames() const
{
    return {{EntryIdRole, "entryId"}, {TextRole, "text"}, {SourceRole, "source"}, {AgeRole, "age"},
            {JustCopiedRole, "justCopied"}};
}

void ClipboardTabModel::copy(const QString &entryId)
{
    // The id is looked up among the filtered rows; one that is not found there copies nothing and
    // leaves the mark as it was.
    if (const ClipboardEntry *entry = row(m_rows, entryId))
        m_copied->copy(entry->text, entry->id);
}

void ClipboardTabModel::remove(const QString &entryId)
{
    removeEntry(m_history.data(), entryId);
}

void ClipboardTabModel::clearAll()
{
    clearEntries(m_history.data());
}

void ClipboardTabModel::filterRows()
{
    // With the history destroyed the list becomes empty.
    m_rows = m_history ? filtered(m_history->entries(), search()) : QList<ClipboardEntry>{};
}
