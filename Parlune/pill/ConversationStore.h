#pragma once

#include "pill/Conversation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Clock;
class SerialQueue;

// The one store of pill conversations, created by the application delegate and shared with the
// pill, the task supervisor and the dashboard. Main thread only; it keeps
// Application Support/Brenvoll/conversations.json up to date with debounced background writes.
//
// Only startNew() and switchTo() reorder the list (restore() puts one back in its place); every
// other change keeps the order, so views can follow the fine-grained signals below without
// resetting.
class ConversationStore : public QObject
{
    Q_OBJECT

public:
    // What the file holds.
    struct Snapshot {
        std::optional<QUuid> activeId;
        QList<Conversation> conversations;
        bool operator==(const Snapshot &other) const = default;
    };

    // Writes the encoded file; runs on the store's write queue. Returns false on failure.
    using Writer = std::function<bool(const QString &path, const QByteArray &bytes)>;

    static constexpr int saveDebounceMs = 300;

    explicit ConversationStore(QObject *parent = nullptr);
    ConversationStore(QString fileUrl, const Clock *clock, Writer writer = {}, QObject *parent = nullptr);
    ~ConversationStore() override;

    static QString defaultFileUrl();
    QString fileUrl() const { return m_fileUrl; }

    const QList<Conversation> &conversations() const { return m_conversations; }
    // Replaces the list without saving (the dashboard calls save() after it).
    void setConversations(QList<Conversation> conversations);
    std::optional<QUuid> activeId() const { return m_activeId; }
    void setActiveId(std::optional<QUuid> id);

    std::optional<Conversation> active() const;
    std::optional<Conversation> conversation(QUuid id) const;

    QUuid startNew();
    void switchTo(QUuid id);
    // Into the active conversation; starts one when none is active.
    void append(ChatMessage message);
    void appendTo(QUuid conversationId, ChatMessage message);
    // In the active conversation.
    void updateMessage(QUuid id, const QString &text, bool isStreaming);
    void removeMessage(QUuid id);
    // In a named conversation, so a turn finishes in its own chat after the user switched away.
    void updateMessage(QUuid conversationId, QUuid id, const QString &text, bool isStreaming);
    void removeMessage(QUuid conversationId, QUuid id);
    void toggleReaction(const QString &emoji, QUuid messageId);
    // Marks a question its failed turn left without an answer.
    void markUnanswered(QUuid conversationId, QUuid messageId);
    // Trimmed, and cut to maxTitleLength characters (marked "…"): a title model may answer at length.
    void setTitle(const QString &title, QUuid conversationId);
    static constexpr qsizetype maxTitleLength = 80;
    void deleteConversation(QUuid id);
    // Puts a deleted conversation back where it stood (`index`, within the list), as it was when
    // deleted, and saves; nothing when one with its id is there.
    void restore(Conversation conversation, int index);

    // Writes once the store has been quiet for saveDebounceMs.
    void save();
    // Writes a pending save now and waits until every write has ended.
    void flushPendingSave();
    bool isSavePending() const { return m_saveTimer.isActive(); }

    static nlohmann::ordered_json encode(const Snapshot &snapshot);
    // Throws ChatCodec::DecodeError or nlohmann's errors.
    static Snapshot decode(const nlohmann::ordered_json &document);

Q_SIGNALS:
    // The whole list was replaced.
    void conversationsReset();
    void conversationInserted(int index);
    void conversationMoved(int from, int to);
    // One signal per removed row, with its index at the moment it went.
    void conversationRemoved(int index);
    // Title or times of one conversation.
    void conversationChanged(const QUuid &conversationId);
    void messageInserted(const QUuid &conversationId, int index);
    void messageChanged(const QUuid &conversationId, const QUuid &messageId);
    void messageRemoved(const QUuid &conversationId, int index);
    void activeIdChanged();
    // After any of the above.
    void changed();

private:
    void load();
    void flush();
    void writeLatest();
    int indexOf(QUuid conversationId) const;
    void insertMessage(int conversationIndex, const ChatMessage &message);
    // Edits the message in place, marks its conversation updated and saves; nothing when not found.
    void editMessage(QUuid conversationId, QUuid messageId,
                     const std::function<void(ChatMessage &)> &edit);

    QString m_fileUrl;
    const Clock *m_clock;
    Writer m_writer;
    QList<Conversation> m_conversations;
    std::optional<QUuid> m_activeId;
    QTimer m_saveTimer;

    // The newest snapshot not yet taken by the writer; older ones are never written after it.
    std::mutex m_latestMutex;
    std::optional<Snapshot> m_latest;
    std::unique_ptr<SerialQueue> m_queue;
};
