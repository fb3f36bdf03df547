#pragma once

#include <QObject>
#include <QString>

// The guided-click tutorial's state: whether one runs. The pill begins it for a walk-through
// request and ends it when the user goes off script or the model says it is done.
class TutorialSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)

public:
    using QObject::QObject;

    bool isActive() const { return m_active; }
    void begin();
    void end(const QString &reason);
    QString lastEndReason() const { return m_lastEndReason; }

Q_SIGNALS:
    void changed();
    // The user clicked the element the tutorial waited for.
    void stepCompleted();
    // The user did not click it in time.
    void stepTimedOut();

private:
    bool m_active = false;
    QString m_lastEndReason;
};
