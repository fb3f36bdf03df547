#pragma once

#include <QObject>
#include <QPoint>

// The pointer as a Wayland compositor knows it, over native programs too, where the X server that
// shows our windows hears it only over them and may be handed it late (KWin gives a window it
// has just mapped no pointer for about a second). Followed only while asked: each report costs
// the compositor a message.
class CompositorPointer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts reporting: once at once, then at each move, until stop().
    virtual void start() = 0;
    virtual void stop() = 0;
    // Whether a report ever came: until one has, the compositor may not be telling at all.
    bool hasReported() const { return m_reported; }

protected:
    void report(QPoint global)
    {
        m_reported = true;
        Q_EMIT moved(global);
    }

Q_SIGNALS:
    // Where the pointer is, in the same coordinates as our X windows.
    void moved(QPoint global);

private:
    bool m_reported = false;
};
