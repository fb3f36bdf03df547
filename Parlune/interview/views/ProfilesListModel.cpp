/*
 * Presents the store's profiles as rows while holding only their ids in m_ids; data() looks up
 * names and the active profile in the store on each call. Edits go to the store, and its changed
 * signal leads to sync(), which adjusts the rows. Open cards and the profile awaiting deletion are
 * kept here by id, so they do not depend on row numbers. Deletion takes two steps: requestDelete()
 * marks a profile, then confirmDelete() or cancelDelete() clears the mark.
 */
#include "interview/views/ProfilesListModel.h"

#include "platform/Clock.h"

ProfilesListModel::ProfilesListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Connects the shared store and fills the rows; the early return in setStore() does not catch
    // null.
    setStore(nullptr);
}

InterviewProfileStore *ProfilesListModel::store() const
{
    return m_store ? m_store.data() : &InterviewProfileStore::shared();
}

void ProfilesListModel::setStore(InterviewProfileStore *store)
{
    if (m_store && m_store == store)
        return;
    disconnect(m_connection);
    m_store = store;
    m_connection = connect(this->store(), &InterviewProfileStore::changed, this, &ProfilesListModel::sync);
    beginResetModel();
    m_ids.clear();
    for (const InterviewProfile &profile : this->store()->profiles())
        m_ids.append(profile.id);
    endResetModel();
    Q_EMIT countChanged();
    Q_EMIT storeChanged();
}

QString ProfilesListModel::profileToDelete() const
{
    return m_profileToDelete ? m_profileToDelete->toString(QUuid::WithoutBraces) : QString();
}

std::optional<QUuid> ProfilesListModel::parse(const QString &id)
{
    // Malformed text and the null id both come out as nothing, so callers have one test to make.
    const QUuid uuid = QUuid::fromString(id);
    return uuid.isNull() ? std::nullopt : std::optional(uuid);
}

void ProfilesListModel::createNew()
{
    const QDateTime now = (m_clock ? *m_clock : Clock::system()).now();
    InterviewProfileStore *profiles = store();
    // The number is the current count plus one: with two profiles stored, the next is "New profile
    // 3".
    const InterviewProfile profile{QUuid::createUuid(),
                                   QStringLiteral("New profile %1").arg(profiles->profiles().size() + 1),
                                   {}, {}, {}, {}, now, now};
    // Open before the row appears, so that its card is drawn open from the start.
    m_expanded.insert(profile.id);
    profiles->add(profile);
}

void ProfilesListModel::toggleExpanded(const QString &id)
{
    const auto uuid = parse(id);
    if (!uuid)
        return;
    // remove() returns false when the id was not in the set, which means the card was closed and
    // is now opened.
    if (!m_expanded.remove(*uuid))
        m_expanded.insert(*uuid);
    const qsizetype row = m_ids.indexOf(*uuid);
    if (row >= 0)
        Q_EMIT dataChanged(index(int(row)), index(int(row)), {IsExpandedRole});
}

bool ProfilesListModel::isExpanded(const QString &id) const
{
    const auto uuid = parse(id);
    return uuid && m_expanded.contains(*uuid);
}

void ProfilesListModel::setActive(const QString &id)
{
    if (const auto uuid = parse(id))
        store()->setActive(*uuid);
}

void ProfilesListModel::saved(const QString &id)
{
    // toggleExpanded() would open a closed card, so only an open one is passed on.
    if (isExpanded(id))
        toggleExpanded(id);
}

void ProfilesListModel::requestDelete(const QString &id)
{
    const auto uuid = parse(id);
    if (!uuid || m_profileToDelete == uuid)
        return;
    m_profileToDelete = uuid;
    Q_EMIT profileToDeleteChanged();
}

void ProfilesListModel::confirmDelete()
{
    if (!m_profileToDelete)
        return;
    const QUuid id = *m_profileToDelete;
    store()->remove(id);
    m_expanded.remove(id);
    m_profileToDelete.reset();
    Q_EMIT profileToDeleteChanged();
}

void ProfilesListModel::cancelDelete()
{
    if (!m_profileToDelete)
        return;
    m_profileToDelete.reset();
    Q_EMIT profileToDeleteChanged();
}

void ProfilesListModel::sync()
{
    // The store only appends, replaces in place and removes, so rows are moved the same way and
    // the open editors of other cards keep what was typed in them.
    QList<QUuid> next;
    for (const InterviewProfile &profile : store()->profiles())
        next.append(profile.id);
    const int before = count();
    // Going from the last row up, a removal does not shift the rows still to be checked.
    for (qsizetype row = m_ids.size() - 1; row >= 0; --row) {
        if (!next.contains(m_ids[row])) {
            beginRemoveRows({}, int(row), int(row));
            m_ids.removeAt(row);
            endRemoveRows();
        }
    }
    // From [A, B, C] to [A, C, D], B has been removed as row 1 and D is inserted as row 2.
    QList<QUuid> added;
    for (const QUuid &id : next) {
        if (!m_ids.contains(id))
            added.append(id);
    }
    if (!added.isEmpty()) {
        beginInsertRows({}, int(m_ids.size()), int(m_ids.size() + added.size()) - 1);
        m_ids.append(added);
        endInsertRows();
    }
    // Reached when the order differs, as from [A, B] to [B, A]; the row steps above cannot express
    // that, so the model is reset.
    if (m_ids != next) {
        beginResetModel();
        m_ids = next;
        endResetModel();
    } else if (!m_ids.isEmpty()) {
        // The signal does not tell which profile changed, so every row announces its name and
        // active state. The open state is left out because toggleExpanded() announces it.
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1), {NameRole, IsActiveRole});
    }
    if (count() != before)
        Q_EMIT countChanged();
}

int ProfilesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ProfilesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    const QUuid id = m_ids[index.row()];
    switch (role) {
    case ProfileIdRole:
        return id.toString(QUuid::WithoutBraces);
    case NameRole:
        // An id the store no longer knows gives a default profile's name.
        return store()->profile(id).value_or(InterviewProfile{}).name;
    case IsActiveRole:
        return store()->activeProfileID() == id;
    case IsExpandedRole:
        return m_expanded.contains(id);
    default:
        return {};
    }
}

QHash<int, QByteArray> ProfilesListModel::roleNames() const
{
    return {{ProfileIdRole, "profileId"}, {NameRole, "name"}, {IsActiveRole, "isActive"}, {IsExpandedRole, "isExpanded"}};
}
