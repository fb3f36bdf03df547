#include "dashboard/ClipboardTabModel.h"

#include "dashboard/CopyConfirmation.h"
#include "dashboard/RelativeAge.h"
#include "dashboard/TabSearch.h"
#include "platform/Clock.h"

ClipboardTabModel::ClipboardTabModel(QObject *parent)
    : ClipboardTabModel(&ClipboardHistory::shared(), nullptr, parent)
{
}

ClipboardTabModel::ClipboardTabModel(ClipboardHistory *history, const Clock *clock, QObject *parent)
    : QAbstractListModel(parent)
    , m_history(history)
    , m_clock(clock ? clock : &Clock::system())
    , m_copied(new CopyConfirmation(copiedHoldMs, this))
{
    connect(m_history, &ClipboardHistory::entriesChanged, this, &ClipboardTabModel::rebuild);
    m_copied->refreshRole(this, JustCopiedRole);
    connect(m_copied, &CopyConfirmation::idChanged, this, &ClipboardTabModel::justCopiedIdChanged);
    rebuild();
}

QList<ClipboardEntry> ClipboardTabModel::filtered(const QList<ClipboardEntry> &entries, const QString &search)
{
    const QString query = TabSearch::query(search);
    QList<ClipboardEntry> result;
    for (const ClipboardEntry &entry : entries) {
        if (TabSearch::matches(entry.text, query) || TabSearch::matches(entry.source, query))
            result.append(entry);
    }
    return result;
}

void ClipboardTabModel::setSearch(const QString &search)
{
    if (m_search == search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
    rebuild();
}

int ClipboardTabModel::totalCount() const
{
    return m_history ? int(m_history->entries().size()) : 0;
}

QString ClipboardTabModel::justCopiedId() const
{
    return m_copied->idText();
}

int ClipboardTabModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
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
    const QUuid id = QUuid::fromString(entryId);
    for (const ClipboardEntry &entry : std::as_const(m_rows)) {
        if (entry.id == id) {
            m_copied->copy(entry.text, id);
            return;
        }
    }
}

void ClipboardTabModel::remove(const QString &entryId)
{
    if (!m_history)
        return;
    const QUuid id = QUuid::fromString(entryId);
    QList<ClipboardEntry> entries = m_history->entries();
    entries.removeIf([&](const ClipboardEntry &entry) { return entry.id == id; });
    m_history->setEntries(std::move(entries));
    m_history->persist();
}

void ClipboardTabModel::clearAll()
{
    if (!m_history)
        return;
    m_history->setEntries({});
    m_history->persist();
}

void ClipboardTabModel::rebuild()
{
    beginResetModel();
    m_rows = m_history ? filtered(m_history->entries(), m_search) : QList<ClipboardEntry>{};
    endResetModel();
    Q_EMIT entriesChanged();
}
