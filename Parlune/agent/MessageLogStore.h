#pragma once

#include "platform/SerialQueue.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

class Clock;

// The daily record of the traffic between the user and the models: one JSON line per pill
// message, reply and agent run, in logs/messages-<UTC date>.jsonl. Fields are cleaned before
// they are queued (credentials redacted, long texts cut); the disk work runs on a serial queue
// so callers never wait for it. The folder also gets agent-review-comments.md once, for the
// user's feedback to the agent.
class MessageLogStore : public QObject
{
    Q_OBJECT

public:
    static MessageLogStore &shared();
    // `logDirectory` empty: Application Support/Parlune/logs. `clock` null: the system clock.
    explicit MessageLogStore(QString logDirectory = {}, Clock *clock = nullptr, QObject *parent = nullptr);
    ~MessageLogStore() override;

    static constexpr qsizetype maxFieldLength = 12000;
    static const QString reviewCommentsText;

    QString logDirectory() const { return m_logDirectory; }
    // The file of the current UTC day.
    QString currentLogFile() const;
    QString reviewCommentsFile() const;

    // Cleans the fields on the calling thread and queues the line; returns at once. Safe from
    // any thread. Field values may be strings, numbers, booleans, lists, maps, QUrl (written as
    // its path), QDateTime (ISO 8601 UTC) and QByteArray (written as its size).
    void append(const QString &lane, const QString &direction, const QString &event, const QVariantMap &fields);
    // Waits until every line queued so far is on disk.
    void flush();

    void ensureAgentReviewCommentsFile();

    // The cleaning rules, exposed for the tests of their table. Nothing when a number in the
    // fields is not finite (such a line is dropped).
    static std::optional<nlohmann::ordered_json> sanitizedFields(const QVariantMap &fields);
    static bool isSensitiveKey(const QString &key);
    static QString truncated(const QString &text, qsizetype maxLength = maxFieldLength);

private:
    void write(const QString &lane, const QString &direction, const QString &event,
               const std::optional<nlohmann::ordered_json> &fields);

    QString m_logDirectory;
    Clock &m_clock;
    std::mutex m_lock;
    // Last member: destroyed first, so queued work never sees a half-destroyed store.
    SerialQueue m_writeQueue{QStringLiteral("com.tovrine.brenvoll.message-log-writes")};
};
