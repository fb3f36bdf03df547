#pragma once

#include "skills/Trigger.h"

#include <QList>
#include <QObject>
#include <QString>

// The trigger rules of Application Support/Brenvoll/triggers.json, read once when the store is
// made. Only the user writes the file, so one with a mistake stays where it is: it gives no
// rules, and the line and column of the mistake are logged and kept for the skills tab.
// Main thread only.
class TriggerStore : public QObject
{
    Q_OBJECT

public:
    static TriggerStore &shared();
    // `filePath` empty: the default place. Loads at once.
    explicit TriggerStore(QString filePath = {}, QObject *parent = nullptr);

    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }
    // In file order.
    const QList<Trigger> &triggers() const { return m_triggers; }
    // "triggers.json, line L, column C: what is wrong", or empty when the file loaded or is absent.
    QString problem() const { return m_problem; }

private:
    void load();

    void fail(const QByteArray &bytes, qsizetype offset, const QString &what);

    QString m_filePath;
    QList<Trigger> m_triggers;
    QString m_problem;
};
