#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

class ConversationStore;
struct Conversation;

// The store's listed conversations (those that hold a message) as list rows, in the store's
// order. It follows the store's fine-grained signals, so rows are inserted, moved and removed in
// place (a new chat's row comes with its first message), and a row whose shown values change (a
// rename, the active mark, a first user message) gets one dataChanged.
class ConversationListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the UUID as a string without braces
        TitleRole,                 // the stored title; undefined while there is none
        FallbackTitleRole,
        DisplayTitleRole,          // the title, else the fallback title
        ActiveRole,
    };
    Q_ENUM(Role)

    explicit ConversationListModel(ConversationStore *store, QObject *parent = nullptr);

    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of a conversation, -1 when it is not listed.
    Q_INVOKABLE int indexOf(const QString &conversationId) const;

Q_SIGNALS:
    void countChanged();

private:
    // What a row shows, kept so that a change is reported only when one of these moved.
    struct Row {
        QUuid id;
        std::optional<QString> title;
        QString fallbackTitle;
        bool active = false;
        bool operator==(const Row &other) const = default;
    };

    Row rowFor(const Conversation &conversation) const;
    QList<Row> listedRows() const;
    int rowOf(const QUuid &id) const;
    void reset();
    // Brings the row of one conversation in line with the store: in or out of the list, to its
    // place, with what it shows.
    void follow(const QUuid &id);
    // Takes out the rows of conversations the store no longer holds.
    void dropGone();
    void insert(int row, const Row &shown);
    void move(int from, int to);
    void remove(int row);
    void refresh(int row, const Row &shown);
    void refreshActive();

    QPointer<ConversationStore> m_store;
    QList<Row> m_rows;
};
