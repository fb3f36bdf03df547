#pragma once

#include "interview/InterviewProfileStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class Clock;

// The profiles page: one row per stored profile with its active and open state, the creation of
// new profiles and the two-step deletion (asked for, then confirmed). Ids are UUID texts.
class ProfilesListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // Null: the shared store.
    Q_PROPERTY(InterviewProfileStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The profile whose deletion waits for confirmation; "" for none.
    Q_PROPERTY(QString profileToDelete READ profileToDelete NOTIFY profileToDeleteChanged)
    Q_PROPERTY(bool deleteConfirmationShown READ deleteConfirmationShown NOTIFY profileToDeleteChanged)

public:
    enum Role { ProfileIdRole = Qt::UserRole + 1, NameRole, IsActiveRole, IsExpandedRole };

    explicit ProfilesListModel(QObject *parent = nullptr);

    InterviewProfileStore *store() const;
    void setStore(InterviewProfileStore *store);
    void setClock(const Clock *clock) { m_clock = clock; }
    int count() const { return int(m_ids.size()); }
    QString profileToDelete() const;
    bool deleteConfirmationShown() const { return m_profileToDelete.has_value(); }

    // Adds "New profile <count + 1>" with empty texts and opens its card.
    Q_INVOKABLE void createNew();
    Q_INVOKABLE void toggleExpanded(const QString &id);
    Q_INVOKABLE void setActive(const QString &id);
    // The editor saved: its card closes.
    Q_INVOKABLE void saved(const QString &id);
    // The editor's Delete only asks; the store changes on confirmDelete().
    Q_INVOKABLE void requestDelete(const QString &id);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE bool isExpanded(const QString &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void storeChanged();
    void countChanged();
    void profileToDeleteChanged();

private:
    void sync();
    static std::optional<QUuid> parse(const QString &id);

    QPointer<InterviewProfileStore> m_store;
    QMetaObject::Connection m_connection;
    const Clock *m_clock = nullptr;
    QList<QUuid> m_ids;
    QSet<QUuid> m_expanded;
    std::optional<QUuid> m_profileToDelete;
};
