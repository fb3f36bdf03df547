#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class Clock;

// Every delivered dictation of the last 30 days, newest first, kept in
// Application Support/Parlune/dictation-log.json. Main thread only.
class DictationLog : public QObject
{
    Q_OBJECT

public:
    struct Entry {
        QUuid id;
        QDateTime recordedAt;
        QString text;
        double durationSec = 0;
        std::optional<QString> pastedInto;
        bool operator==(const Entry &other) const = default;
    };

    static constexpr int retentionDays = 30;

    explicit DictationLog(QString path, const Clock *clock = nullptr, QObject *parent = nullptr);

    static DictationLog &shared();
    static QString defaultPath();

    const QList<Entry> &entries() const { return m_entries; }
    // Replaces the list without writing; the caller then calls persist().
    void setEntries(QList<Entry> entries);

    void append(const QString &text, double durationSec, std::optional<QString> pastedInto);
    void persist() const;

Q_SIGNALS:
    void entriesChanged();

private:
    void load();
    void prune();

    QString m_path;
    const Clock *m_clock;
    QList<Entry> m_entries;
};
