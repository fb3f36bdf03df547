/*
 * Turns the session's turn list into rows by comparing each new list with the copy in m_turns.
 * setSession() moves the connection to the new session, whose changed signal then leads to
 * refresh(), and refresh() picks between a reset, in-place updates and appended rows. data() and
 * lastTurnText() read the copy, so views see the state of the last refresh.
 */
#include "interview/views/InterviewTurnListModel.h"

InterviewTurnListModel::InterviewTurnListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void InterviewTurnListModel::setSession(InterviewSession *session)
{
    if (m_session == session)
        return;
    disconnect(m_connection);
    m_session = session;
    if (m_session)
        m_connection = connect(m_session, &InterviewSession::changed, this, &InterviewTurnListModel::refresh);
    refresh();
    Q_EMIT sessionChanged();
}

void InterviewTurnListModel::refresh()
{
    // Without a session the list is empty, which clears the rows.
    const QList<InterviewTurn> next = m_session ? m_session->turns() : QList<InterviewTurn>();
    const QString lastBefore = lastTurnText();
    const int before = count();

    // Turns are only appended or changed in place; anything else (a new session) starts over.
    bool continues = next.size() >= m_turns.size();
    // From [a, b] to [a, b, c] the rows continue; [a] or [a, c] does not fit and resets the model.
    for (qsizetype i = 0; continues && i < m_turns.size(); ++i)
        continues = m_turns[i].id == next[i].id;
    if (!continues) {
        beginResetModel();
        m_turns = next;
        endResetModel();
    } else {
        for (qsizetype i = 0; i < m_turns.size(); ++i) {
            if (m_turns[i] != next[i]) {
                m_turns[i] = next[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        }
        if (next.size() > m_turns.size()) {
            // The last argument is the final new row, not a count: growing from 2 to 5 turns
            // inserts rows 2 to 4.
            beginInsertRows({}, int(m_turns.size()), int(next.size()) - 1);
            m_turns.append(next.mid(m_turns.size()));
            endInsertRows();
        }
    }
    if (count() != before)
        Q_EMIT countChanged();
    if (lastTurnText() != lastBefore)
        Q_EMIT lastTurnTextChanged();
}

int InterviewTurnListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no row has children.
    return parent.isValid() ? 0 : count();
}

QVariant InterviewTurnListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_turns.size())
        return {};
    const InterviewTurn &turn = m_turns[index.row()];
    switch (role) {
    case TurnIdRole:
        return turn.id.toString(QUuid::WithoutBraces);
    case SpeakerRole:
        return toString(turn.role);
    case TextRole:
        return turn.text;
    case IsLiveRole:
        return turn.isLive;
    default:
        return {};
    }
}

QHash<int, QByteArray> InterviewTurnListModel::roleNames() const
{
    return {{TurnIdRole, "turnId"}, {SpeakerRole, "speaker"}, {TextRole, "text"}, {IsLiveRole, "isLive"}};
}
