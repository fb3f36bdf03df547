#pragma once

#include "skills/Trigger.h"

#include <QList>
#include <QObject>
#include <QString>

// The trigger rules of Application Support/Brenvoll/triggers.json, read once when the store is
// made. Nothing writes the file; a file that cannot be read as a whole gives no rules, and one
// that is there but is not a list of rules is set aside so that it is not mistaken for a good
// one later. Main thread only.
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

private:
    void load();

    QString m_filePath;
    QList<Trigger> m_triggers;
};
