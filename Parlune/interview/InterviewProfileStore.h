#pragma once

#include "interview/InterviewProfile.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

// The user's interview profiles and which one is active. This holds them in memory only; the
// profiles file and the stored active choice come with the profile editor. Main thread only.
class InterviewProfileStore : public QObject
{
    Q_OBJECT

public:
    explicit InterviewProfileStore(QList<InterviewProfile> profiles = {},
                                   std::optional<QUuid> activeProfileID = std::nullopt, QObject *parent = nullptr);
    static InterviewProfileStore &shared();

    // In the order they were added.
    const QList<InterviewProfile> &profiles() const { return m_profiles; }
    // May name no stored profile; readers go through activeProfile().
    std::optional<QUuid> activeProfileID() const { return m_activeProfileID; }
    // The profile the active identifier names, if any.
    std::optional<InterviewProfile> activeProfile() const;

Q_SIGNALS:
    void changed();

private:
    QList<InterviewProfile> m_profiles;
    std::optional<QUuid> m_activeProfileID;
};
