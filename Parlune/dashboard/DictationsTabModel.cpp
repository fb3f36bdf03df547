#include "dashboard/DictationsTabModel.h"

#include "dashboard/CopyConfirmation.h"
#include "dashboard/TabSearch.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/PersonalVocabulary.h"

#include <QLocale>
#include <QVariantMap>

#include <cmath>

DictationsTabModel::DictationsTabModel(QObject *parent)
    : DictationsTabModel(Services{}, parent)
{
}

DictationsTabModel::DictationsTabModel(Services services, QObject *parent)
    : QAbstractListModel(parent)
    , m_log(services.log ? services.log : &DictationLog::shared())
    , m_vocabulary(services.vocabulary ? services.vocabulary : &PersonalVocabulary::shared())
    , m_history(services.history ? services.history : &ClipboardHistory::shared())
    , m_copied(new CopyConfirmation(copiedHoldMs, this))
{
    connect(m_log, &DictationLog::entriesChanged, this, &DictationsTabModel::rebuild);
    connect(m_vocabulary, &PersonalVocabulary::termsChanged, this, &DictationsTabModel::vocabularyChanged);
    m_copied->refreshRole(this, CopiedRole);
    connect(m_copied, &CopyConfirmation::idChanged, this, &DictationsTabModel::copiedIdChanged);
    rebuild();
}

QList<DictationLog::Entry> DictationsTabModel::filtered(const QList<DictationLog::Entry> &entries, const QString &search)
{
    const QString query = TabSearch::query(search);
    QList<DictationLog::Entry> result;
    for (const DictationLog::Entry &entry : entries) {
        if (TabSearch::matches(entry.text, query) || (entry.pastedInto && TabSearch::matches(*entry.pastedInto, query)))
            result.append(entry);
    }
    return result;
}

QString DictationsTabModel::formatDuration(double seconds)
{
    if (seconds < 60)
        return QString::asprintf("%.1fs", seconds);
    const auto whole = qint64(std::trunc(seconds));
    return QString::number(whole / 60) + QStringLiteral("m ") + QString::number(whole % 60) + QLatin1Char('s');
}

void DictationsTabModel::setSearch(const QString &search)
{
    if (m_search == search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
    rebuild();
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

int DictationsTabModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant DictationsTabModel::data(const QModelIndex &index, int role) const
{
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
        const QDateTime local = entry.recordedAt.toLocalTime();
        return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
               + locale.toString(local.time(), QLocale::ShortFormat);
    }
    case PastedIntoRole:
        return entry.pastedInto.value_or(QString());
    case DurationTextRole:
        return formatDuration(entry.durationSec);
    case CopiedRole:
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
    const QUuid id = QUuid::fromString(entryId);
    for (const DictationLog::Entry &entry : std::as_const(m_rows)) {
        if (entry.id != id)
            continue;
        m_copied->copy(entry.text, id);
        if (m_history)
            m_history->record(entry.text, recopySource);
        return;
    }
}

void DictationsTabModel::remove(const QString &entryId)
{
    if (!m_log)
        return;
    const QUuid id = QUuid::fromString(entryId);
    QList<DictationLog::Entry> entries = m_log->entries();
    entries.removeIf([&](const DictationLog::Entry &entry) { return entry.id == id; });
    m_log->setEntries(std::move(entries));
    m_log->persist();
}

void DictationsTabModel::clearAll()
{
    if (!m_log)
        return;
    m_log->setEntries({});
    m_log->persist();
}

void DictationsTabModel::resetVocabulary()
{
    if (m_vocabulary)
        m_vocabulary->resetVocabulary();
}

void DictationsTabModel::rebuild()
{
    beginResetModel();
    m_rows = m_log ? filtered(m_log->entries(), m_search) : QList<DictationLog::Entry>{};
    endResetModel();
    Q_EMIT entriesChanged();
}
