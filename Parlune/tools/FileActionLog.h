#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// The audit trail of the file changes the agent's tools make: one JSON line per move, folder and
// generated app in Brenvoll/file_actions.log.jsonl, oldest first. It answers "where did that
// file go" and lets the supervisor check what an agent claims to have moved. Past 10 MiB the
// older half is dropped.
//
// Safe from any thread: every operation runs alone under one lock, so an append, the size check
// after it and the readers never overlap.
class FileActionLog
{
public:
    struct Entry {
        enum class Kind { move, rename, createDir, write };

        QDateTime timestamp;
        Kind kind = Kind::move;
        std::optional<QString> source;
        QString destination;
        std::optional<QString> taskId;
        std::optional<QString> note;

        static QString toString(Kind kind);
        static std::optional<Kind> kindFromString(const QString &text);

        // One compact line: keys sorted, "/" escaped, no line feed.
        QByteArray encoded() const;
        // Nothing when the line is not an entry: bad JSON, a missing or mistyped key, an
        // unknown kind, or a time stamp other than whole seconds in UTC.
        static std::optional<Entry> decode(const char *data, qsizetype size);

        bool operator==(const Entry &) const = default;
    };

    static constexpr qint64 maxBytes = 10'485'760;
    static constexpr qsizetype searchWindow = 1000;

    static FileActionLog &shared();
    // `path` empty: Application Support/Brenvoll/file_actions.log.jsonl.
    explicit FileActionLog(QString path = {});

    QString path() const { return m_path; }

    // Never fails towards the caller: a lost entry is logged as "append failed: …".
    void append(const Entry &entry);
    // The last `limit` readable entries, oldest first.
    QList<Entry> recent(qsizetype limit);
    // The newest `limit` entries among the last 1,000 whose source, destination or note holds
    // the query in any letter case, oldest first.
    QList<Entry> search(const QString &query, qsizetype limit);

    // The size check every append runs: past maxBytes, keeps what follows the first line feed
    // after the middle. A file with no such line feed is left as it is.
    void trimIfTooLarge();

private:
    QList<Entry> recentLocked(qsizetype limit) const;
    void trimLocked();

    QString m_path;
    std::mutex m_lock;
};
