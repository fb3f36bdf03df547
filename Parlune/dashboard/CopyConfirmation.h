#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

// Puts a list entry's text on the clipboard and marks that entry as just copied for a moment.
// A later copy moves the mark; the earlier copy's timer then leaves the new mark alone.
class CopyConfirmation : public QObject
{
    Q_OBJECT

public:
    explicit CopyConfirmation(int holdMs, QObject *parent = nullptr);

    // The marked entry (null when none).
    QUuid id() const { return m_id; }
    // The mark as QML sees it: the id without braces, empty when none.
    QString idText() const { return m_id.isNull() ? QString() : m_id.toString(QUuid::WithoutBraces); }
    bool isMarked(const QUuid &entryId) const { return !m_id.isNull() && entryId == m_id; }
    void copy(const QString &text, const QUuid &id);
    // Redraws `role` of every row of the list whenever the mark moves.
    void refreshRole(QAbstractListModel *list, int role);

Q_SIGNALS:
    void idChanged();

private:
    void setId(const QUuid &id);

    int m_holdMs;
    QUuid m_id;
};
