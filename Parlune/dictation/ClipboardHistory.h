#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

class Clock;

// One text the system put on the clipboard or pasted.
struct ClipboardEntry {
    QUuid id;
    QString text;
    QString source; // "Dictation", "AI Answer", "Trigger" or "Dictation re-copy"
    QDateTime timestamp;
    bool operator==(const ClipboardEntry &other) const = default;
};

// The texts the system itself copied or pasted, newest first, at most 100, kept in
// Application Support/Parlune/clipboard-history.json. Main thread only.
class ClipboardHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr int limit = 100;

    explicit ClipboardHistory(QString path, const Clock *clock = nullptr, QObject *parent = nullptr);

    static ClipboardHistory &shared();
    static QString defaultPath();

    const QList<ClipboardEntry> &entries() const { return m_entries; }
    // Replaces the list without writing the file (the dashboard writes it with persist()).
    void setEntries(QList<ClipboardEntry> entries);
    QString url() const { return m_path; }

    void record(const QString &text, const QString &source);
    // Writes the whole list; storage errors are ignored.
    void persist() const;

Q_SIGNALS:
    void entriesChanged();

private:
    void load();

    QString m_path;
    const Clock *m_clock;
    QList<ClipboardEntry> m_entries;
};
