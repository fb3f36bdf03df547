#include "interview/InterviewProfileStore.h"

InterviewProfileStore::InterviewProfileStore(QList<InterviewProfile> profiles, std::optional<QUuid> activeProfileID,
                                             QObject *parent)
    : QObject(parent)
    , m_profiles(std::move(profiles))
    , m_activeProfileID(activeProfileID)
{
}

InterviewProfileStore &InterviewProfileStore::shared()
{
    static InterviewProfileStore *store = new InterviewProfileStore();
    return *store;
}

std::optional<InterviewProfile> InterviewProfileStore::activeProfile() const
{
    if (!m_activeProfileID)
        return std::nullopt;
    for (const InterviewProfile &profile : m_profiles) {
        if (profile.id == *m_activeProfileID)
            return profile;
    }
    return std::nullopt;
}
