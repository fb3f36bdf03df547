#pragma once

#include "platform/KeyEventSource.h"

// A key source a test drives by hand; it can also lose and regain its connection.
class FakeKeyEventSource final : public KeyEventSource
{
    Q_OBJECT

public:
    using KeyEventSource::KeyEventSource;

    bool isConnected() const override { return m_connected; }
    bool reconnect() override
    {
        ++reconnectCalls;
        m_connected = m_connected || canReconnect;
        return m_connected;
    }

    void send(const KeyEvent &event) { Q_EMIT keyEvent(event); }
    void loseConnection()
    {
        m_connected = false;
        Q_EMIT disconnected();
    }

    bool canReconnect = true;
    int reconnectCalls = 0;
    // How many receivers are subscribed to keyEvent (one per installed detector).
    int subscribers() const { return receivers(SIGNAL(keyEvent(KeyEvent))); }

private:
    bool m_connected = true;
};
