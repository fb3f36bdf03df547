#pragma once

#include "pill-ui/ChatFollowPolicy.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// Applies the follow rules to one chat list: watches its model for new messages and streamed
// text, keeps whether the list is at its end, and asks the list to scroll. A ScrollPositionTracker
// in the list keeps `atBottom` as the reader scrolls.
class ChatFollower : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool atBottom READ atBottom WRITE setAtBottom NOTIFY atBottomChanged)

public:
    enum Target { Bottom, LastMessage };
    Q_ENUM(Target)

    explicit ChatFollower(QObject *parent = nullptr);

    QAbstractItemModel *model() const { return m_model; }
    void setModel(QAbstractItemModel *model);
    bool atBottom() const { return m_atBottom; }
    void setAtBottom(bool on);

    // The list came into view.
    Q_INVOKABLE void appeared();

Q_SIGNALS:
    void modelChanged();
    void atBottomChanged();
    void scrollRequested(Target target, bool animated);

private:
    // Changes that arrive together (a message and its reply bubble) are looked at once, as the
    // list stands afterwards.
    void schedule();
    void evaluate();
    void apply(const ChatFollowPolicy::Decision &decision);
    QString lastText() const;
    bool isUserRow(int row) const;
    std::optional<bool> lastIsUser() const;

    QPointer<QAbstractItemModel> m_model;
    bool m_atBottom = true;
    bool m_shown = false;
    bool m_scheduled = false;
    bool m_countChanged = false;
    bool m_userMessageAdded = false;
    bool m_reset = false;
    QString m_lastText;
    int m_textRole = -1;
    int m_userRole = -1;
};
