#pragma once

#include "interview/InterviewSession.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The session's turns as rows for the transcript view. Rows are kept by turn id, so a turn whose
// text grows is updated in place and new turns are appended without rebuilding the others.
class InterviewTurnListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(InterviewSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The text of the last turn ("" without turns); the view follows it to the bottom.
    Q_PROPERTY(QString lastTurnText READ lastTurnText NOTIFY lastTurnTextChanged)

public:
    enum Role { TurnIdRole = Qt::UserRole + 1, SpeakerRole, TextRole, IsLiveRole };

    explicit InterviewTurnListModel(QObject *parent = nullptr);

    InterviewSession *session() const { return m_session; }
    void setSession(InterviewSession *session);
    int count() const { return int(m_turns.size()); }
    QString lastTurnText() const { return m_turns.isEmpty() ? QString() : m_turns.last().text; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void sessionChanged();
    void countChanged();
    void lastTurnTextChanged();

private:
    void refresh();

    QPointer<InterviewSession> m_session;
    QMetaObject::Connection m_connection;
    QList<InterviewTurn> m_turns;
};
