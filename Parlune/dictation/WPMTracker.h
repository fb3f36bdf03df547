/*
 * Declares the dictation speed tracker, whose four properties share one change signal, so a
 * binding to any of them is refreshed after each accepted dictation. Entries enter through
 * record() or the load at construction, and readers get them only as a const list.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

class Clock;
class UserDefaults;

// Words per minute of recording time, one record per dictation kept for a year in the user
// defaults under "Parlune.wpm.entries.v1". Main thread only.
class WPMTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double todayWPM READ todayWPM NOTIFY entriesChanged)
    Q_PROPERTY(int todayWords READ todayWords NOTIFY entriesChanged)
    Q_PROPERTY(double lifetimeWPM READ lifetimeWPM NOTIFY entriesChanged)
    Q_PROPERTY(int totalWords READ totalWords NOTIFY entriesChanged)

public:
    struct Entry {
        QUuid id;
        QDateTime recordedAt;
        int words = 0;
        double durationSec = 0;
        bool operator==(const Entry &other) const = default;
    };

    static constexpr int retentionDays = 365;
    // Both load() and persist() use this key; changing it would leave the existing history unread.
    static inline const QString defaultsKey = QStringLiteral("Parlune.wpm.entries.v1");

    // A null clock selects the system clock. The defaults and a clock passed in are not owned and
    // must outlive the tracker.
    explicit WPMTracker(UserDefaults &defaults, const Clock *clock = nullptr, QObject *parent = nullptr);
    static WPMTracker &shared();

    const QList<Entry> &entries() const { return m_entries; }
    void record(const QString &transcript, double durationSec);

    double todayWPM() const;
    int todayWords() const;
    double lifetimeWPM() const;
    int totalWords() const;

    static int wordCount(const QString &text);

Q_SIGNALS:
    void entriesChanged();

private:
    void load();
    void prune();
    void persist();
    QList<Entry> todayEntries() const;
    static double wpm(const QList<Entry> &entries);

    UserDefaults &m_defaults;
    const Clock *m_clock;
    // In the order recorded, oldest first as long as the clock does not go back.
    QList<Entry> m_entries;
};
