#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QRect>
#include <QString>

#include <QCoro/QCoroTask>

// Pictures from KWin's own screenshot service (org.kde.KWin.ScreenShot2), which KDE Plasma's
// screenshot tools use: every window, native Wayland and Xwayland alike, as raw pixels through a
// pipe, with no dialog and no file. KWin serves it only to programs whose desktop entry names the
// interface in X-KDE-DBUS-Restricted-Interfaces (the entry Parlune's install script writes does);
// to any other it answers that the caller is not authorised.
class KWinScreenShot
{
public:
    // Longest wait for KWin's answer and its pixels.
    static constexpr int kTimeoutMs = 5000;

    struct Result {
        QImage image;          // null when none came
        bool refused = false;  // KWin does not let Parlune take screenshots
        QString error;         // why there is no image
    };

    explicit KWinScreenShot(QDBusConnection bus = QDBusConnection::sessionBus());

    // KWin is on the bus and offers the service (whether it lets Parlune in shows at the first call).
    bool isOffered();
    // The part `area` of the desktop, in KWin's layout (Xwayland's screens share it), at its
    // own pixel size, without the pointer.
    QCoro::Task<Result> capture(QRect area);

private:
    QDBusConnection m_bus;
};
