#pragma once

#include "pill-ui/EmojiCatalog.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

// The catalog's entries that match a search. An empty search lists every emoji in its plain
// form (skin-tone variants only come up when searched for, e.g. "thumbs up" or "dark skin").
class EmojiSearchModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { EmojiRole = Qt::UserRole + 1, NameRole };

    explicit EmojiSearchModel(QList<EmojiCatalog::Entry> catalog, QObject *parent = nullptr);

    // Replaces the catalog; the current search applies to the new one.
    void setCatalog(QList<EmojiCatalog::Entry> catalog);
    // Every word of `query` must appear in the entry's name or group, in any case.
    void setQuery(const QString &query);
    int count() const { return int(m_shown.size()); }
    // "" outside the list.
    Q_INVOKABLE QString emojiAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<EmojiCatalog::Entry> m_catalog;
    QList<qsizetype> m_shown;
    QString m_query;
};
