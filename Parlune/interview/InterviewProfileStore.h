#pragma once

#include "interview/InterviewProfile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class Clock;
class UserDefaults;

// The user's interview profiles and which one is active. The profiles live in
// Parlune/interview-profiles.json, the active choice in the user defaults. Main thread only.
class InterviewProfileStore : public QObject
{
    Q_OBJECT

public:
    static inline const QString activeProfileKey = QStringLiteral("Parlune.interview.activeProfileID.v1");

    // Kept in memory only, for readers that are tested without files.
    explicit InterviewProfileStore(QList<InterviewProfile> profiles = {},
                                   std::optional<QUuid> activeProfileID = std::nullopt, QObject *parent = nullptr);
    // Loads `path` and the active choice from `defaults` at once, and writes both on every change.
    InterviewProfileStore(QString path, UserDefaults *defaults, const Clock *clock = nullptr, QObject *parent = nullptr);
    static InterviewProfileStore &shared();
    static QString defaultPath();

    // In the order they were added.
    const QList<InterviewProfile> &profiles() const { return m_profiles; }
    // May name no stored profile; readers go through activeProfile().
    std::optional<QUuid> activeProfileID() const { return m_activeProfileID; }
    // The profile the active identifier names, if any.
    std::optional<InterviewProfile> activeProfile() const;
    std::optional<InterviewProfile> profile(const QUuid &id) const;

    // Appends it stamped now; the first profile while none is active becomes the active one.
    void add(InterviewProfile profile);
    // Replaces the stored profile with the same id in place, stamped now; unknown ids do nothing.
    void update(InterviewProfile profile);
    // Removes it; when it was active, the first remaining profile becomes active.
    void remove(const QUuid &id);
    // Unknown ids do nothing; only the user defaults are written.
    void setActive(const QUuid &id);

    // The file form: {"profiles": [...]}, dates as seconds since 2001-01-01 UTC.
    static QByteArray encode(const QList<InterviewProfile> &profiles);
    // Nothing unless every profile has all eight keys with valid values.
    static std::optional<QList<InterviewProfile>> decode(const QByteArray &bytes);

Q_SIGNALS:
    void changed();

private:
    void load();
    void persist() const;
    void persistActive() const;
    QDateTime now() const;

    QString m_path;
    UserDefaults *m_defaults = nullptr;
    const Clock *m_clock = nullptr;
    QList<InterviewProfile> m_profiles;
    std::optional<QUuid> m_activeProfileID;
};
