#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

// Watches a held key's events on their way into a window: the desktop's repeats, and a Shift
// sent after the hold's end, whose arrival says every event of the hold has been handled.
class HeldKeyWatch : public QObject
{
public:
    explicit HeldKeyWatch(int key) : m_key(key) {}
    int repeats = 0;
    bool shiftSeen = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == m_key && key->isAutoRepeat())
            ++repeats;
        else if (key->key() == Qt::Key_Shift && event->type() == QEvent::KeyRelease)
            shiftSeen = true;
        return false;
    }

private:
    int m_key;
};
