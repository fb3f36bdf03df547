#pragma once

#include "pill/ChatMessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <optional>

class ConversationStore;

// The active conversation's messages as rows that change in place: a streamed piece is one
// dataChanged of its row, a new message one row insert, and only a switch of conversation (or a
// replaced list) resets the model.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        IsUserRole,
        TextRole,
        // The text as rich text: the restricted Markdown of BubbleMarkup, report marker removed.
        HtmlRole,
        // The task a report marker names, as a UUID string; "" for none.
        TaskIdRole,
        StreamingRole,
        // Typing dots instead of text: streaming with nothing to show yet.
        ShowsDotsRole,
        ReactionsRole,
        // A question a failed turn left without an answer.
        UnansweredRole,
    };
    Q_ENUM(Role)

    explicit MessageListModel(ConversationStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    std::optional<QUuid> conversationId() const { return m_conversationId; }

    Q_INVOKABLE void toggleReaction(const QString &emoji, const QString &messageId);
    // True the first time it is asked for a message id: a bubble plays its entrance once, not
    // again when the list builds its row anew. Messages already there when a conversation is
    // loaded count as shown.
    Q_INVOKABLE bool claimEntrance(const QString &messageId);

Q_SIGNALS:
    void countChanged();

private:
    struct Row {
        ChatMessage message;
        QString html;
        QString taskId;
        bool showsDots = false;
    };
    static Row rowFor(const ChatMessage &message);
    void reload();
    void onInserted(const QUuid &conversationId, int index);
    void onChanged(const QUuid &conversationId, const QUuid &messageId);
    void onRemoved(const QUuid &conversationId, int index);

    QPointer<ConversationStore> m_store;
    std::optional<QUuid> m_conversationId;
    QList<Row> m_rows;
    QSet<QUuid> m_entered;
};
