#include "pill-ui/EmojiSearchModel.h"

EmojiSearchModel::EmojiSearchModel(QList<EmojiCatalog::Entry> catalog, QObject *parent)
    : QAbstractListModel(parent)
    , m_catalog(std::move(catalog))
{
    setQuery(QString());
}

void EmojiSearchModel::setCatalog(QList<EmojiCatalog::Entry> catalog)
{
    m_catalog = std::move(catalog);
    setQuery(m_query);
}

void EmojiSearchModel::setQuery(const QString &query)
{
    m_query = query;
    const QStringList words = query.simplified().split(u' ', Qt::SkipEmptyParts);
    beginResetModel();
    m_shown.clear();
    for (qsizetype i = 0; i < m_catalog.size(); ++i) {
        const EmojiCatalog::Entry &entry = m_catalog.at(i);
        if (words.isEmpty()) {
            if (!entry.skinToneVariant)
                m_shown.append(i);
            continue;
        }
        const bool matches = std::all_of(words.cbegin(), words.cend(), [&](const QString &word) {
            return entry.name.contains(word, Qt::CaseInsensitive) || entry.group.contains(word, Qt::CaseInsensitive);
        });
        if (matches)
            m_shown.append(i);
    }
    endResetModel();
    Q_EMIT countChanged();
}

QString EmojiSearchModel::emojiAt(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return {};
    return m_catalog.at(m_shown.at(row)).emoji;
}

int EmojiSearchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant EmojiSearchModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const EmojiCatalog::Entry &entry = m_catalog.at(m_shown.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case EmojiRole:
        return entry.emoji;
    case NameRole:
        return entry.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> EmojiSearchModel::roleNames() const
{
    return {{EmojiRole, "emoji"}, {NameRole, "name"}};
}
