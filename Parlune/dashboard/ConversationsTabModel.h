#pragma once

#include "pill/Conversation.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <QtQml/qqmlregistration.h>

class Clock;
class ConversationStore;

// The conversations tab: the pill's listed conversations (those with a message) as rows in the
// store's order, one of them opened for reading, renamed in place or deleted. Changes go to the
// same store the pill shows. A deleted conversation can be had back for a few seconds: one click
// deletes it, so a click that missed must not lose the user's chat.
class ConversationsTabModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    // The conversation shown in detail; empty while the list shows (also when it was deleted).
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectionChanged)
    // "3 messages · Mar 4, 2025, 9:05 AM", the messages counted as the detail shows them.
    Q_PROPERTY(QString selectedSummary READ selectedSummary NOTIFY selectionChanged)
    // Over the empty list: "No conversations yet", or "No conversations" once one was deleted here.
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY rowsChanged)
    // The open conversation's messages: [{messageId, user, text, html, time}], oldest first; `html`
    // is the text as a pill bubble draws it (restricted rich text), `text` its words.
    Q_PROPERTY(QVariantList selectedMessages READ selectedMessages NOTIFY selectionChanged)
    // The row in rename mode (empty when none) and the rename field's text.
    Q_PROPERTY(QString renamingId READ renamingId NOTIFY renamingIdChanged)
    Q_PROPERTY(QString renameInput READ renameInput WRITE setRenameInput NOTIFY renameInputChanged)
    // A conversation deleted here that undo() still brings back, and what the offer says of it.
    Q_PROPERTY(bool undoAvailable READ undoAvailable NOTIFY undoChanged)
    Q_PROPERTY(QString undoText READ undoText NOTIFY undoChanged)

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
    // The messages as the detail shows them, one bubble each.
    static int messageCount(const Conversation &conversation);
    // The title as one line of plain text: a model's title may hold Markdown.
    static QString shownTitle(const Conversation &conversation);

    // How long a deleted conversation can be had back, while the offer is not held.
    static constexpr std::chrono::milliseconds undoWindow{8000};

    int count() const { return int(m_rows.size()); }
    QString selectedId() const;
    QString selectedTitle() const;
    QString selectedSummary() const;
    QString emptyTitle() const;
    QVariantList selectedMessages() const;
    QString renamingId() const;
    QString renameInput() const { return m_renameInput; }
    void setRenameInput(const QString &text);
    bool undoAvailable() const { return m_deleted.has_value(); }
    QString undoText() const;
    // For tests: a shorter window.
    void setUndoWindow(std::chrono::milliseconds window) { m_undoTimer.setInterval(window); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void select(const QString &conversationId);
    Q_INVOKABLE void back();
    // Fills the field with the display title and puts that row in rename mode.
    Q_INVOKABLE void startRename(const QString &conversationId);
    // Stores the trimmed field as the title unless it is blank; ends rename mode either way.
    Q_INVOKABLE void commitRename();
    // Deletes the conversation; undo() brings it back within the window.
    Q_INVOKABLE void remove(const QString &conversationId);
    // Deletes the open conversation and returns to the list.
    Q_INVOKABLE void removeSelected();
    // Puts the last deleted conversation back where it was, and into the file.
    Q_INVOKABLE void undo();
    // While the user is at the offer (pointer on it, keys on its button) its time stands still,
    // and it starts again in full once they leave.
    Q_INVOKABLE void holdUndo(bool held);
    // The offer goes without bringing anything back.
    Q_INVOKABLE void dismissUndo();

Q_SIGNALS:
    void rowsChanged();
    void selectionChanged();
    void renamingIdChanged();
    void renameInputChanged();
    void undoChanged();

private:
    struct Deleted {
        Conversation conversation;
        int index = 0;
    };

    void rebuild();
    std::optional<Conversation> selected() const;
    void deleteWithUndo(const QUuid &id);
    bool m_removedAny = false;

    QPointer<ConversationStore> m_store;
    const Clock *m_clock;
    QList<Conversation> m_rows;
    QUuid m_selectedId;
    QUuid m_renamingId;
    QString m_renameInput;
    std::optional<Deleted> m_deleted;
    QTimer m_undoTimer;
    bool m_undoHeld = false;
};
