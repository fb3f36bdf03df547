/*
 * Turns the dictation log into list rows and passes edits back to it. The rows are a filtered
 * copy, refilled in full when the log signals a change or the search text differs, so remove() and
 * clearAll() leave the rows alone and rely on that signal. The copied mark and the vocabulary
 * bypass the rows and have signals of their own. Services sit in weak pointers that turn null when
 * their object dies, hence the null tests.
 */
#include "dashboard/DictationsTabModel.h"

#include "dashboard/CopyConfirmation.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/PersonalVocabulary.h"

#include <QLocale>
#include <QVariantMap>

#include <cmath>

DictationsTabModel::DictationsTabModel(QObject *parent)
    : DictationsTabModel(Services{}, parent)
{
}

// The copy confirmation is a child of this model and dies with it, so a plain pointer is enough
// for it.
DictationsTabModel::DictationsTabModel(Services services, QObject *parent)
    : ListTabModel(parent)
    , m_log(services.log ? services.log : &DictationLog::shared())
    , m_vocabulary(services.vocabulary ? services.vocabulary : &PersonalVocabulary::shared())
    , m_history(services.history ? services.history : &ClipboardHistory::shared())
    , m_copied(new CopyConfirmation(copiedHoldMs, this))
{
    connect(m_log, &DictationLog::entriesChanged, this, &DictationsTabModel::rebuild);
    connect(m_vocabulary, &PersonalVocabulary::termsChanged, this, &DictationsTabModel::vocabularyChanged);
    m_copied->refreshRole(this, CopiedRole);
    connect(m_copied, &CopyConfirmation::idChanged, this, &DictationsTabModel::copiedIdChanged);
    // The first fill has to run from this constructor: filterRows() is pure virtual in the base,
    // whose own constructor could not reach this override.
    rebuild();
}

QList<DictationLog::Entry> DictationsTabModel::filtered(const QList<DictationLog::Entry> &entries, const QString &search)
{
    // An entry without a known application can match by its text only. An empty query already
    // passes the first test, so it keeps the whole list.
    return matching(entries, search, [](const DictationLog::Entry &entry, const QString &query) {
        return TabSearch::matches(entry.text, query) || (entry.pastedInto && TabSearch::matches(*entry.pastedInto, query));
    });
}

QString DictationsTabModel::formatDuration(double seconds)
{
    if (seconds < 60)
        return QString::asprintf("%.1fs", seconds);
    // Seconds are cut, not rounded: 119.9 gives 119, shown as "1m 59s". Minutes keep growing past
    // an hour, so 3725 gives "62m 5s".
    const auto whole = qint64(std::trunc(seconds));
    return QString::number(whole / 60) + QStringLiteral("m ") + QString::number(whole % 60) + QLatin1Char('s');
}

int DictationsTabModel::totalCount() const
{
    return m_log ? int(m_log->entries().size()) : 0;
}

QString DictationsTabModel::copiedId() const
{
    return m_copied->idText();
}

QVariantList DictationsTabModel::vocabularyTerms() const
{
    QVariantList terms;
    if (!m_vocabulary)
        return terms;
    for (const PersonalVocabulary::Term &term : m_vocabulary->activeTerms())
        terms.append(QVariantMap{{QStringLiteral("canonical"), term.canonical}, {QStringLiteral("count"), term.count}});
    return terms;
}

int DictationsTabModel::vocabularyCount() const
{
    return m_vocabulary ? int(m_vocabulary->activeTerms().size()) : 0;
}

QVariant DictationsTabModel::data(const QModelIndex &index, int role) const
{
    // A valid index has a row of zero or more, so only the upper bound needs a test.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DictationLog::Entry &entry = m_rows.at(index.row());
    switch (role) {
    case EntryIdRole:
        return entry.id.toString(QUuid::WithoutBraces);
    case TextRole:
        return entry.text;
    case DateTextRole: {
        const QLocale locale;
        // Date and time are both taken from the one local value, so they agree when local and UTC
        // days differ.
        const QDateTime local = entry.recordedAt.toLocalTime();
        return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
               + locale.toString(local.time(), QLocale::ShortFormat);
    }
    case PastedIntoRole:
        return entry.pastedInto.value_or(QString());
    case DurationTextRole:
        return formatDuration(entry.durationSec);
    case CopiedRole:
        // Asked on each read and not stored in the row, so the mark can come and go without a
        // refill.
        return m_copied->isMarked(entry.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> DictationsTabModel::roleNames() const
{
    return {{EntryIdRole, "entryId"},       {TextRole, "text"},         {DateTextRole, "dateText"},
            {PastedIntoRole, "pastedInto"}, {DurationTextRole, "durationText"}, {CopiedRole, "copied"}};
}

void DictationsTabModel::copy(const QString &entryId)
{
    // Looks only in the filtered rows, so an entry hidden by the search is not copied. The pointer
    // leads into m_rows and holds only until the next refill.
    const DictationLog::Entry *entry = row(m_rows, entryId);
    if (!entry)
        return;
    m_copied->copy(entry->text, entry->id);
    if (m_history)
        m_history->record(entry->text, recopySource);
}

void DictationsTabModel::remove(const QString &entryId)
{
    removeEntry(m_log.data(), entryId);
}

void DictationsTabModel::clearAll()
{
    clearEntries(m_log.data());
}

void DictationsTabModel::resetVocabulary()
{
    if (m_vocabulary)
        m_vocabulary->resetVocabulary();
}

void DictationsTabModel::filterRows()
{
    // Must run inside the model reset that rebuild() opens; called alone, it would change the rows
    // without telling the views.
    m_rows = m_log ? filtered(m_log->entries(), search()) : QList<DictationLog::Entry>{};
}
