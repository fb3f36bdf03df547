#pragma once

#include "platform/HotkeyGrabber.h"

#include <QHash>
#include <QList>
#include <QSet>

// Grabs nothing for real; a test presses a grabbed combination with press().
class FakeHotkeyGrabber final : public HotkeyGrabber
{
    Q_OBJECT

public:
    using HotkeyGrabber::HotkeyGrabber;

    int grab(quint32, quint32) override
    {
        m_grabbed.insert(++m_lastId);
        return m_lastId;
    }
    int takeKey(quint32 keyCode) override
    {
        m_taken.insert(++m_lastId, keyCode);
        return m_lastId;
    }
    void release(int id) override
    {
        m_grabbed.remove(id);
        m_taken.remove(id);
    }
    // The keys taken with takeKey() and not released.
    QList<quint32> takenKeys() const { return m_taken.values(); }
    bool isGrabbed(int id) const { return m_grabbed.contains(id); }
    int grabbedCount() const { return int(m_grabbed.size()); }
    void press(int id) { Q_EMIT activated(id); }

private:
    QSet<int> m_grabbed;
    QHash<int, quint32> m_taken;
    int m_lastId = 0;
};
