#pragma once

#include <QMutex>
#include <QThread>

#include <atomic>

// The desktop portal's settings (org.freedesktop.portal.Desktop, org.freedesktop.portal.Settings)
// on the session bus, served from a thread of its own so that a blocking Read from the test's
// main thread gets its answer. It knows one setting, the appearance's "color-scheme"
// (0 no preference, 1 dark, 2 light), and announces a change as the portal does.
class FakeDesktopPortal : public QThread
{
    Q_OBJECT

public:
    FakeDesktopPortal();
    ~FakeDesktopPortal() override;

    // Starts serving; false when the bus or the name is not available.
    bool start();
    uint colorScheme() const { return m_colorScheme; }
    // Changes the scheme and sends SettingChanged for it.
    void setColorScheme(uint scheme);
    // Sends SettingChanged for a setting the fake does not keep.
    void announce(const QString &group, const QString &key, uint value);

protected:
    void run() override;

private:
    QString m_connectionName;
    std::atomic<uint> m_colorScheme{0};
    QMutex m_mutex;
    bool m_ready = false;
    bool m_registered = false;
};
