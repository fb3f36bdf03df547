#pragma once

#include "pill/Conversation.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class Clock;
class ConversationStore;

// The conversations tab: the pill's listed conversations (those with a message) as rows in the
// store's order, one of them opened for reading, renamed in place or deleted. Changes go to the
// same store the pill shows.
class ConversationsTabModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    // The conversation shown in detail; empty while the list shows (also when it was deleted).
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectionChanged)
    // "3 messages · Mar 4, 2025, 9:05 AM"
    Q_PROPERTY(QString selectedSummary READ selectedSummary NOTIFY selectionChanged)
    // Over the empty list: "No conversations yet", or "No conversations" once one was deleted here.
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY rowsChanged)
    // The open conversation's messages: [{messageId, user, text, time}], oldest first.
    Q_PROPERTY(QVariantList selectedMessages READ selectedMessages NOTIFY selectionChanged)
    // The row in rename mode (empty when none) and the rename field's text.
    Q_PROPERTY(QString renamingId READ renamingId NOTIFY renamingIdChanged)
    Q_PROPERTY(QString renameInput READ renameInput WRITE setRenameInput NOTIFY renameInputChanged)

public:
    enum Role {
        ConversationIdRole = Qt::UserRole + 1,
        DisplayTitleRole,
        LastUserTextRole, // empty when the conversation has no user message
        AgeRole,
        MessageCountRole,
    };

    // Over the store the application shares with the pill (a store of its own when none is set).
    explicit ConversationsTabModel(QObject *parent = nullptr);
    ConversationsTabModel(ConversationStore *store, const Clock *clock, QObject *parent = nullptr);

    // The text of the conversation's last user message, if any.
    static std::optional<QString> lastUserText(const Conversation &conversation);
    // The messages as the user counts them: each question, and each answer however many bubbles
    // it was cut into.
    static int messageCount(const Conversation &conversation);

    int count() const { return int(m_rows.size()); }
    QString selectedId() const;
    QString selectedTitle() const;
    QString selectedSummary() const;
    QString emptyTitle() const;
    QVariantList selectedMessages() const;
    QString renamingId() const;
    QString renameInput() const { return m_renameInput; }
    void setRenameInput(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void select(const QString &conversationId);
    Q_INVOKABLE void back();
    // Fills the field with the display title and puts that row in rename mode.
    Q_INVOKABLE void startRename(const QString &conversationId);
    // Stores the trimmed field as the title unless it is blank; ends rename mode either way.
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void remove(const QString &conversationId);
    // Deletes the open conversation and returns to the list.
    Q_INVOKABLE void removeSelected();

Q_SIGNALS:
    void rowsChanged();
    void selectionChanged();
    void renamingIdChanged();
    void renameInputChanged();

private:
    void rebuild();
    std::optional<Conversation> selected() const;
    bool m_removedAny = false;

    QPointer<ConversationStore> m_store;
    const Clock *m_clock;
    QList<Conversation> m_rows;
    QUuid m_selectedId;
    QUuid m_renamingId;
    QString m_renameInput;
};
